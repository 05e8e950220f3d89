#!/usr/bin/env python3
"""Tests of the binding generator's records: layout of fields that hold script objects, the C# text and the native
layout checks it writes."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import GenerateBindings as generator  # noqa: E402


def describe(text):
    """Parses one description held in a temporary file; the parsed description and the generator's type table."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "Probe.bindings")
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(text)
        description = generator.parse_description(path, "Probe.bindings")
    return description, generator.Types([description])


HEADER = """bindings Probe
objects RenderTexture Mesh
references Block

record Vector3 = Vector3f
    float x = x
    float y = y
    float z = z

"""


class RecordLayoutTests(unittest.TestCase):
    def test_reference_fields_are_pointers_aligned_as_the_runtime_lays_them_out(self):
        cases = [
            # fields, offsets, size
            (["internal RenderTexture texture = texture", "internal long surface = surface"], [0, 8], 16),
            (["int layer = layer", "Mesh mesh = mesh"], [0, 8], 16),
            (["Block block = block", "int layer = layer"], [0, 8], 16),
            (["object any = any", "Vector3 position = position", "Mesh mesh = mesh"], [0, 8, 24], 32),
            (["byte a = a", "byte b = b", "short c = c"], [0, 1, 2], 4),
            (["float x = x", "float y = y", "float z = z"], [0, 4, 8], 12),
        ]
        for fields, offsets, size in cases:
            text = HEADER + "record Probe = ProbeRecord\n" + "".join(f"    {f}\n" for f in fields)
            _, types = describe(text)
            self.assertEqual(types.record_offsets("Probe"), (offsets, size), fields)

    def test_generated_csharp_and_layout_checks(self):
        text = HEADER + ("record RenderBuffer = ScriptRenderBuffer\n"
                         "    internal RenderTexture m_RenderTexture = renderTexture\n"
                         "    internal long m_BufferPtr = surface\n")
        description, types = describe(text)
        csharp = generator.generate_csharp(description, types)
        self.assertIn("    internal RenderTexture m_RenderTexture;", csharp)
        self.assertIn("    internal long m_BufferPtr;", csharp)
        self.assertIn("    public float x;", csharp)
        checks = generator.generate_records_check([description], types, "Layouts.cpp")
        self.assertIn("static_assert(sizeof(void*) == 8", checks)
        self.assertIn("static_assert(sizeof(ScriptRenderBuffer) == 16", checks)
        self.assertIn("static_assert(offsetof(ScriptRenderBuffer, surface) == 8", checks)
        self.assertIn("std::is_same_v<decltype(ScriptRenderBuffer::renderTexture), MonoObject*>", checks)
        self.assertNotIn("decltype(Vector3f::x)", checks)

    def test_records_without_references_need_no_pointer_width(self):
        description, types = describe(HEADER)
        checks = generator.generate_records_check([description], types, "Layouts.cpp")
        self.assertNotIn("sizeof(void*)", checks)
        self.assertIn("static_assert(sizeof(Vector3f) == 12", checks)

    def test_refusals(self):
        cases = [
            "    Unknown thing = thing\n",
            "    private Mesh mesh = mesh\n",
            "    internal Mesh mesh\n",
        ]
        for field in cases:
            with self.assertRaises(generator.DescriptionError, msg=field):
                _, types = describe(HEADER + "record Probe = ProbeRecord\n" + field)
                types.record_offsets("Probe")


class SelfTests(unittest.TestCase):
    # An unresolved self reaches the body as the managed object, so the body may check its arguments first.
    def test_unresolved_self_is_passed_through(self):
        description, types = describe(HEADER + "class Bundle\nself unresolved\ncsharp public class Bundle : Object\n\n"
                                      "extern public bool Has(string name)\n    return self_ != nullptr;\n")
        native, names = generator.generate_bindings_file(description, types, "Probe.cpp")
        self.assertEqual(names, ["TavixEngine.Bundle::Has"])
        self.assertIn("mono_bool TavixEngine_Bundle_Has([[maybe_unused]] MonoObject* self_, "
                      "[[maybe_unused]] MonoString* name_)", native)
        self.assertNotIn("ScriptingSelf", native)


class ArrayTests(unittest.TestCase):
    # The commas of a multi-dimensional array's brackets do not split the parameter list.
    def test_multi_dimensional_arrays_cross_as_array_pointers(self):
        description, types = describe(HEADER + "class Grid\nself unresolved\ncsharp public class Grid : Object\n\n"
                                      "extern public float[,] Cells(int width, float[,,] weights, int height)\n"
                                      "    return weights;\n")
        native, names = generator.generate_bindings_file(description, types, "Probe.cpp")
        self.assertEqual(names, ["TavixEngine.Grid::Cells"])
        self.assertIn("MonoArray* TavixEngine_Grid_Cells([[maybe_unused]] MonoObject* self_, [[maybe_unused]] SInt32 "
                      "width, [[maybe_unused]] MonoArray* weights, [[maybe_unused]] SInt32 height)", native)


if __name__ == "__main__":
    unittest.main()
