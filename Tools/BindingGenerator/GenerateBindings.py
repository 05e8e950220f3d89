#!/usr/bin/env python3
"""The binding generator: turns the binding descriptions in Runtime/Export/*.bindings into the two halves of every
internal call, the C# declarations compiled into TavixEngine.dll and the native entry functions with their name and
function tables and registration functions, plus the list of registered names that the build checks against the
compiled assembly.

A description file, line by line ('#' in the first column starts a comment; block lines are indented by 4 spaces):

    bindings TavixEngineTime              the bindings file (one of InternalCallFiles.txt), once, first
    include Runtime/Input/TimeManager.h   a header the native half includes
    objects Rigidbody Light               script classes of engine objects declared elsewhere (cross as wrappers)
    enums HideFlags                       enumerations declared elsewhere (cross as their 32-bit value)
    references Coroutine IEnumerator      other managed reference types (cross as the runtime's object pointer)
    native                                C++ at file scope (helpers), the indented lines that follow
    record Vector3 = Vector3f             a value record crossing by pointer; the indented lines are its fields,
        float x = x                       "[internal] <C# type> <name> = <native member>" in order; the C# struct
                                          is generated from them and the native mirror is checked field by field.
                                          A field may hold a script object (a bound class, a reference type or
                                          object): C# lays it out as a pointer, the mirror holds a MonoObject*
    class Time                            a script class (namespace TavixEngine unless given: Ns.Class)
    self Transform                        instance entries resolve self to this engine class (Transform::kClassID)
    self record Matrix4x4f                ... or, for a value type, see self as the native record
    self pointer AsyncOperation           ... or, for a class whose managed object holds a native pointer first
                                          (m_Ptr), see self as that native object (null raises)
    self unresolved                       ... or leave self to the body as the managed object (self_), for calls
                                          that check arguments first or never need the engine object
    csharp public sealed class Time       the class's C# header; every declaration of a class is partial
    csharp                                C# members written by hand, the indented lines that follow
    extern <C# declaration>               one internal call, declared as C# declares it (without "extern" and ";"),
        <C++ body>                        and its native body; a constructor ("extern public Class()") is
                                          registered as ".ctor" and sees its managed object unresolved (self_)
    property <modifiers> <Type> <name>    a property: "get [<name>]" and "set" lines, each followed by its body

Native bodies see the arguments under their C# names: numbers as they are, bool as bool, string as an EngineString
(the managed string is <name>_), engine objects, object, Type and arrays as the runtime's pointers, records passed by
ref or out as references to the native record. An instance entry sees "self" (the engine object, resolved and
checked, or the record). A body returns what the declaration returns: an engine object as Object* (its wrapper is
made), a string as EngineString or const char* (or ScriptStringResult::None() for null), a record as the native
record.

Shapes: value records never cross by value. A declaration that returns a record becomes an extern that writes the
record through a hidden first pointer (then self, then the arguments) and a C# forwarder of the declared signature.
A record property becomes INTERNAL_get_/INTERNAL_set_ externs (self, then the pointer) behind a C# property;
"get <name>" gives the getter extern another name. Other properties are extern properties (get_/set_).

Failures: a body throws with the Throw* helpers of ScriptBindingSupport.h; every entry catches and raises the managed
exception after all of its scopes have ended, so no native destructor is skipped. Identical entries (signature and
body) share one native function.
"""

import argparse
import os
import re
import sys

NAMESPACE = "TavixEngine"

PRIMITIVES = {
    "int": "SInt32",
    "uint": "UInt32",
    "float": "float",
    "double": "double",
    "byte": "UInt8",
    "short": "SInt16",
    "long": "SInt64",
    "ulong": "UInt64",
    "char": "UInt16",
}
PRIMITIVE_SIZES = {"int": 4, "uint": 4, "float": 4, "double": 8, "byte": 1, "short": 2, "long": 8, "ulong": 8,
                   "char": 2}
# The player's runtime is 64-bit: an object reference in a record takes (and aligns to) 8 bytes.
POINTER_SIZE = 8
FIELD_MODIFIERS = ("public", "internal")
ACCESS_MODIFIERS = ("public", "private", "protected", "internal")
RAW_REFERENCES = {"object": "MonoObject*", "Type": "MonoReflectionType*", "System.Type": "MonoReflectionType*"}


class DescriptionError(Exception):
    pass


class Record:
    def __init__(self, name, native, fields, source, line, modifiers=None):
        self.name, self.native, self.fields, self.source, self.line = name, native, fields, source, line
        self.modifiers = modifiers or {}  # field name -> C# access modifier (public when absent)


class Entry:
    """One internal call: its registered method name, C# parts and native body."""

    def __init__(self):
        self.name = ""
        self.modifiers = []
        self.returns = "void"
        self.params = []  # (modifier, type, name)
        self.body = []  # (line number, text)
        self.source = ""
        self.line = 0
        self.result_out = None  # name of an out parameter that receives the body's result
        self.hidden_result = False  # a record result through a hidden first pointer (declared as a return)
        self.emit_csharp = True
        self.constructor = False  # ".ctor": the managed object is not resolved (it may not be paired yet)

    @property
    def is_static(self):
        return "static" in self.modifiers


class Property:
    def __init__(self, modifiers, type_, name, line):
        self.modifiers, self.type, self.name, self.line = modifiers, type_, name, line
        self.getter = None  # (extern name or None, body, line)
        self.setter = None


class ScriptClass:
    def __init__(self, namespace, name, line):
        self.namespace, self.name, self.line = namespace, name, line
        self.self_kind = None  # None, "engine", "record", "pointer" or "unresolved"
        self.self_native = None
        self.header = None
        self.members = []  # ("csharp", lines) | ("extern", Entry) | ("property", Property)


class Description:
    def __init__(self, path, relative):
        self.path, self.relative = path, relative
        self.name = None
        self.includes = []
        self.natives = []  # (line, lines)
        self.objects = []
        self.enums = []
        self.references = []
        self.records = []
        self.classes = []


def split_blocks(path):
    """Yields (line number, head line, [(line number, block line)]) for every unindented line."""
    with open(path, encoding="utf-8") as handle:
        lines = handle.read().split("\n")
    items = []
    for number, raw in enumerate(lines, start=1):
        if raw.startswith("#") or raw.strip() == "":
            if items and raw.strip() == "" and raw.startswith("    "):
                items[-1][2].append((number, ""))
            continue
        if raw.startswith("    "):
            if not items:
                raise DescriptionError(f"{path}:{number}: indented line outside a block")
            items[-1][2].append((number, raw[4:]))
        elif raw.startswith(" ") or raw.startswith("\t"):
            raise DescriptionError(f"{path}:{number}: blocks are indented by four spaces")
        else:
            items.append((number, raw.rstrip(), []))
    return items


DECLARATION = re.compile(r"^(?P<pre>.*?)\b(?P<name>[A-Za-z_.][\w.]*)\s*\((?P<params>.*)\)\s*$")


def split_parameters(text):
    """The parameter list cut at its commas, except those inside the brackets of a multi-dimensional array."""
    parts, depth, start = [], 0, 0
    for index, char in enumerate(text):
        if char == "[":
            depth += 1
        elif char == "]":
            depth -= 1
        elif char == "," and depth == 0:
            parts.append(text[start:index])
            start = index + 1
    parts.append(text[start:])
    return parts


def is_array_type(type_):
    """One- or multi-dimensional arrays: "float[]", "float[,]", "float[,,]"."""
    return re.fullmatch(r"[\w.]+\[,*\]", type_) is not None


def parse_declaration(text, where):
    match = DECLARATION.match(text.strip())
    if not match:
        raise DescriptionError(f"{where}: cannot read the declaration '{text}'")
    pre = match.group("pre").split()
    if not pre:
        raise DescriptionError(f"{where}: the declaration has no return type")
    if pre[-1] in ACCESS_MODIFIERS:
        pre.append(None)  # a constructor: modifiers only
    params = []
    for part in [p.strip() for p in split_parameters(match.group("params")) if p.strip()]:
        words = part.split()
        modifier = words[0] if words[0] in ("ref", "out") else ""
        if modifier:
            words = words[1:]
        if len(words) != 2:
            raise DescriptionError(f"{where}: cannot read the parameter '{part}'")
        params.append((modifier, words[0], words[1]))
    return pre[:-1], pre[-1], match.group("name"), params


def parse_description(path, relative):
    description = Description(path, relative)
    current = None
    pending_property = None
    for number, head, block in split_blocks(path):
        where = f"{relative}:{number}"
        keyword, _, rest = head.partition(" ")
        rest = rest.strip()
        if keyword == "bindings":
            if description.name is not None:
                raise DescriptionError(f"{where}: a second bindings line")
            description.name = rest
        elif description.name is None:
            raise DescriptionError(f"{where}: the file must begin with its bindings line")
        elif keyword == "include":
            description.includes.append(rest)
        elif keyword == "objects":
            description.objects.extend(rest.split())
        elif keyword == "enums":
            description.enums.extend(rest.split())
        elif keyword == "references":
            description.references.extend(rest.split())
        elif keyword == "native":
            description.natives.append((number, block))
        elif keyword == "record":
            name, _, native = rest.partition("=")
            fields = []
            modifiers = {}
            for field_line, field in block:
                if not field.strip():
                    continue
                declaration, _, member = field.partition("=")
                words = declaration.split()
                if len(words) == 3 and words[0] in FIELD_MODIFIERS:
                    modifiers[words[2]] = words[0]
                    words = words[1:]
                if len(words) != 2 or not member.strip():
                    raise DescriptionError(f"{relative}:{field_line}: a field reads "
                                           f"'[internal] <type> <name> = <member>'")
                fields.append((words[0], words[1], member.strip()))
            description.records.append(Record(name.strip(), native.strip(), fields, relative, number, modifiers))
        elif keyword == "class":
            namespace, _, name = rest.rpartition(".")
            current = ScriptClass(namespace or NAMESPACE, name, number)
            description.classes.append(current)
            pending_property = None
        elif current is None:
            raise DescriptionError(f"{where}: '{keyword}' before any class")
        elif keyword == "self":
            words = rest.split()
            if len(words) == 2 and words[0] in ("record", "pointer"):
                current.self_kind, current.self_native = words[0], words[1]
            elif words == ["unresolved"]:
                current.self_kind, current.self_native = "unresolved", None
            elif len(words) == 1:
                current.self_kind, current.self_native = "engine", words[0]
            else:
                raise DescriptionError(f"{where}: 'self <EngineClass>', 'self record <NativeRecord>', "
                                       f"'self pointer <NativeClass>' or 'self unresolved'")
        elif keyword == "csharp":
            if rest:
                current.header = rest
            else:
                current.members.append(("csharp", [text for _, text in block]))
        elif keyword == "extern":
            entry = Entry()
            entry.modifiers, entry.returns, entry.name, entry.params = parse_declaration(rest, where)
            if entry.returns is None:
                if entry.name != current.name or entry.is_static:
                    raise DescriptionError(f"{where}: a declaration without return type is a constructor of "
                                           f"{current.name}")
                entry.name, entry.returns, entry.constructor = ".ctor", "void", True
            entry.body, entry.source, entry.line = block, relative, number
            current.members.append(("extern", entry))
            pending_property = None
        elif keyword == "property":
            words = rest.split()
            if len(words) < 2:
                raise DescriptionError(f"{where}: 'property <modifiers> <Type> <name>'")
            pending_property = Property(words[:-2], words[-2], words[-1], number)
            current.members.append(("property", pending_property))
        elif keyword in ("get", "set"):
            if pending_property is None:
                raise DescriptionError(f"{where}: '{keyword}' outside a property")
            accessor = (rest or None, block, number)
            if keyword == "get":
                pending_property.getter = accessor
            else:
                if rest:
                    raise DescriptionError(f"{where}: a setter keeps its name")
                pending_property.setter = accessor
        else:
            raise DescriptionError(f"{where}: unknown keyword '{keyword}'")
        if keyword in ("extern", "get", "set") and not any(text.strip() for _, text in block):
            raise DescriptionError(f"{where}: '{keyword}' needs a native body (a comment says why it does nothing)")
    if description.name is None:
        raise DescriptionError(f"{relative}: no bindings line")
    for script_class in description.classes:
        if script_class.header is None:
            raise DescriptionError(f"{relative}:{script_class.line}: class {script_class.name} has no csharp header")
    return description


class Types:
    """What the generator knows about the C# types that cross: records and engine-object script classes."""

    def __init__(self, descriptions):
        self.records = {}
        self.objects = {"Object"}
        self.enums = set()
        self.references = set(RAW_REFERENCES)
        for description in descriptions:
            self.objects.update(description.objects)
            self.enums.update(description.enums)
            self.references.update(description.references)
            for record in description.records:
                if record.name in self.records:
                    raise DescriptionError(f"{record.source}:{record.line}: record {record.name} declared twice")
                self.records[record.name] = record
            for script_class in description.classes:
                if script_class.self_kind == "engine":
                    self.objects.add(script_class.name)
                match = re.search(r"\bclass\s+\w+\s*:\s*([\w.]+)", script_class.header)
                if match and match.group(1) in self.objects:
                    self.objects.add(script_class.name)

    def is_reference_field(self, field_type):
        return field_type in self.objects or field_type in self.references

    def record_offsets(self, name):
        """The offset of each field and the record's size, laid out as the runtime lays out a sequential struct:
        each field at a multiple of its alignment, the size a multiple of the largest."""
        record = self.records[name]
        offsets = []
        offset = 0
        for field_type, _, _ in record.fields:
            align = self.field_align(field_type)
            offset = (offset + align - 1) // align * align
            offsets.append(offset)
            offset += self.field_size(field_type)
        align = self.record_align(name)
        return offsets, (offset + align - 1) // align * align

    def record_size(self, name):
        return self.record_offsets(name)[1]

    def record_align(self, name):
        return max([self.field_align(field_type) for field_type, _, _ in self.records[name].fields] or [1])

    def has_references(self, name):
        return any(self.is_reference_field(t) or (t in self.records and self.has_references(t))
                   for t, _, _ in self.records[name].fields)

    def field_size(self, field_type):
        if field_type in PRIMITIVE_SIZES:
            return PRIMITIVE_SIZES[field_type]
        if field_type in self.records:
            return self.record_size(field_type)
        if self.is_reference_field(field_type):
            return POINTER_SIZE
        raise DescriptionError(f"a record field of unknown type {field_type}")

    def field_align(self, field_type):
        if field_type in self.records:
            return self.record_align(field_type)
        return self.field_size(field_type)

    def kind(self, type_, where):
        if type_ == "void":
            return "void"
        if type_ == "bool":
            return "bool"
        if type_ in PRIMITIVES or type_ in self.enums:
            return "primitive"
        if type_ == "string":
            return "string"
        if is_array_type(type_):
            return "array"
        if type_ in self.references:
            return "raw"
        if type_ in self.records:
            return "record"
        if type_ in self.objects:
            return "object"
        raise DescriptionError(f"{where}: the type {type_} cannot cross (declare it as a record or a bound class)")

    def native(self, type_):
        if type_ in PRIMITIVES:
            return PRIMITIVES[type_]
        if type_ in self.enums:
            return "SInt32"
        if type_ in self.records:
            return self.records[type_].native
        if is_array_type(type_):
            return "MonoArray*"
        if type_ in RAW_REFERENCES:
            return RAW_REFERENCES[type_]
        if type_ in self.references:
            return "MonoObject*"
        if type_ == "string":
            return "MonoString*"
        return "MonoObject*"


class CppWriter:
    """Collects C++ lines and keeps #line directives right, so that compile errors and log positions in bodies
    point at the description file."""

    def __init__(self, generated_name):
        self.lines = []
        self.generated_name = generated_name

    def add(self, text=""):
        self.lines.extend(text.split("\n"))

    def body(self, source, block, indent):
        if not block:
            return
        self.lines.append(f'#line {block[0][0]} "{source}"')
        for _, text in block:
            self.lines.append(indent + text if text else "")
        self.lines.append(f'#line {len(self.lines) + 2} "{self.generated_name}"')

    def text(self):
        return "\n".join(self.lines) + "\n"


INTERNAL_CALL_ATTRIBUTE = "[MethodImpl(MethodImplOptions.InternalCall)]"


def csharp_params(params):
    return ", ".join(" ".join(p for p in (modifier, type_, name) if p) for modifier, type_, name in params)


def csharp_arguments(params):
    return ", ".join(f"{modifier} {name}" if modifier else name for modifier, _, name in params)


def property_entries(script_class, prop, types, where):
    """The externs behind a property and its C# text."""
    kind = types.kind(prop.type, where)
    entries = []
    csharp = []
    static = "static" in prop.modifiers
    if kind == "record":
        accessors = []
        if prop.getter:
            name = prop.getter[0] or f"INTERNAL_get_{prop.name}"
            entry = Entry()
            entry.name, entry.modifiers = name, ["private"] + (["static"] if static else [])
            entry.params = [("out", prop.type, "value")]
            entry.result_out = "value"
            entry.body, entry.line = prop.getter[1], prop.getter[2]
            entries.append(entry)
            accessors.append(f"get {{ {prop.type} value; {name}(out value); return value; }}")
        if prop.setter:
            name = f"INTERNAL_set_{prop.name}"
            entry = Entry()
            entry.name, entry.modifiers = name, ["private"] + (["static"] if static else [])
            entry.params = [("ref", prop.type, "value")]
            entry.body, entry.line = prop.setter[1], prop.setter[2]
            entries.append(entry)
            accessors.append(f"set {{ {name}(ref value); }}")
        csharp.append(f"{' '.join(prop.modifiers)} {prop.type} {prop.name} {{ {' '.join(accessors)} }}")
    else:
        if prop.getter and prop.getter[0]:
            raise DescriptionError(f"{where}: only record properties rename their getter")
        accessors = []
        if prop.getter:
            entry = Entry()
            entry.name, entry.modifiers, entry.returns = f"get_{prop.name}", prop.modifiers, prop.type
            entry.body, entry.line = prop.getter[1], prop.getter[2]
            entry.emit_csharp = False
            entries.append(entry)
            accessors.append(f"{INTERNAL_CALL_ATTRIBUTE} get;")
        if prop.setter:
            entry = Entry()
            entry.name, entry.modifiers = f"set_{prop.name}", prop.modifiers
            entry.params = [("", prop.type, "value")]
            entry.body, entry.line = prop.setter[1], prop.setter[2]
            entry.emit_csharp = False
            entries.append(entry)
            accessors.append(f"{INTERNAL_CALL_ATTRIBUTE} set;")
        csharp.append(f"{' '.join(prop.modifiers)} extern {prop.type} {prop.name} {{ {' '.join(accessors)} }}")
    return entries, csharp


def extern_csharp(script_class, entry, types, where):
    """The C# declaration of an extern (and the forwarder of a record result)."""
    modifiers = " ".join(entry.modifiers)
    for modifier, type_, name in entry.params:
        if types.kind(type_, where) == "record" and not modifier:
            raise DescriptionError(f"{where}: the record {name} crosses by ref or out, never by value")
    if entry.constructor:
        return [f"{INTERNAL_CALL_ATTRIBUTE} {modifiers} extern {script_class.name}({csharp_params(entry.params)});"]
    if not entry.hidden_result:
        prefix = f"{modifiers} " if modifiers else ""
        return [f"{INTERNAL_CALL_ATTRIBUTE} {prefix}extern {entry.returns} {entry.name}({csharp_params(entry.params)});"]
    # The extern writes the result through a hidden first pointer; the forwarder keeps the declared signature.
    hidden = [("out", entry.returns, "value")]
    if not entry.is_static:
        if script_class.self_kind != "engine":
            raise DescriptionError(f"{where}: a record result of an instance call needs an engine-object self")
        hidden.append(("", script_class.name, "self"))
    lines = [f"{INTERNAL_CALL_ATTRIBUTE} private static extern void {entry.name}"
             f"({csharp_params(hidden + entry.params)});"]
    self_argument = ", this" if not entry.is_static else ""
    arguments = csharp_arguments(entry.params)
    lines.append(f"{modifiers} {entry.returns} {entry.name}({csharp_params(entry.params)}) "
                 f"{{ {entry.returns} value; {entry.name}(out value{self_argument}"
                 f"{', ' + arguments if arguments else ''}); return value; }}")
    return lines


def entry_function(script_class, entry, types, source):
    """The native entry function of an extern: (signature key, parameter list, return type, prologue, result
    handling) as text pieces."""
    where = f"{source}:{entry.line}"
    native_params = []
    prologue = []
    if entry.hidden_result:
        native_params.append(f"{types.native(entry.returns)}& value")
    has_self = not entry.is_static and script_class.self_kind is not None
    if not entry.is_static and script_class.self_kind is None:
        raise DescriptionError(f"{where}: an instance call of class {script_class.name}, which has no self line")
    if entry.constructor or (has_self and script_class.self_kind == "unresolved"):
        native_params.append("MonoObject* self_")
    elif has_self:
        if script_class.self_kind == "engine":
            native_params.append("MonoObject* self_")
            prologue.append(f"[[maybe_unused]] {script_class.self_native}& self = ScriptingSelf<{script_class.self_native}>(self_);")
        elif script_class.self_kind == "pointer":
            native_params.append("MonoObject* self_")
            prologue.append(f"[[maybe_unused]] {script_class.self_native}& self = "
                            f"ScriptingPointerSelf<{script_class.self_native}>(self_);")
        else:
            native_params.append(f"{script_class.self_native}& self")
    for modifier, type_, name in entry.params:
        kind = types.kind(type_, where)
        if modifier:
            if kind == "bool":
                native_params.append(f"mono_byte& {name}")
            elif kind in ("primitive", "record"):
                native_params.append(f"{types.native(type_)}& {name}")
            else:
                native_params.append(f"{types.native(type_)}* {name}")
        elif kind == "bool":
            native_params.append(f"mono_byte {name}_")
            prologue.append(f"[[maybe_unused]] const bool {name} = {name}_ != 0;")
        elif kind == "string":
            native_params.append(f"MonoString* {name}_")
            prologue.append(f"const EngineString {name} = ManagedStringToString({name}_);")
        else:
            native_params.append(f"{types.native(type_)} {name}")
    if entry.result_out:
        result_kind = types.kind(dict((n, t) for _, t, n in entry.params)[entry.result_out], where)
        body_type = types.native(dict((n, t) for _, t, n in entry.params)[entry.result_out])
        native_return = "void"
        finish = f"{entry.result_out} = body();"
    else:
        result_kind = "record" if entry.hidden_result else types.kind(entry.returns, where)
        if result_kind == "void":
            body_type, native_return, finish = "void", "void", "body();"
        elif result_kind == "bool":
            body_type, native_return, finish = "bool", "mono_bool", "return body() ? 1 : 0;"
        elif result_kind == "primitive":
            native_return = body_type = types.native(entry.returns)
            finish = "return body();"
        elif result_kind == "string":
            body_type, native_return = "ScriptStringResult", "MonoString*"
            finish = "return ScriptStringResultToManaged(body());"
        elif result_kind == "object":
            body_type, native_return, finish = "Object*", "MonoObject*", "return GetScriptWrapper(body());"
        elif result_kind == "record":
            body_type, native_return, finish = types.native(entry.returns), "void", "value = body();"
        else:
            native_return = body_type = types.native(entry.returns)
            finish = "return body();"
    return native_params, native_return, prologue, body_type, finish


def generate_bindings_file(description, types, generated_name):
    """The native half of one description: entry functions, the two tables and RegisterBindingFile."""
    out = CppWriter(generated_name)
    out.add("// Generated by Tools/BindingGenerator/GenerateBindings.py from " + description.relative +
            ". Do not edit.")
    out.add('#include "Runtime/Export/ScriptBindingSupport.h"')
    for include in description.includes:
        out.add(f"#include {include}" if include.startswith("<") else f"#include \"{include}\"")
    out.add("")
    for line, block in description.natives:
        out.add("namespace\n{")
        out.body(description.relative, block, "")
        out.add("} // namespace\n")
    names = []
    functions = []
    shared = {}
    out.add("namespace\n{")
    for script_class in description.classes:
        for kind, member in script_class.members:
            if kind == "csharp":
                continue
            entries = [member] if kind == "extern" else property_entries(
                script_class, member, types, f"{description.relative}:{member.line}")[0]
            for entry in entries:
                entry.source = description.relative
                if kind == "extern" and types.kind(entry.returns, f"{description.relative}:{entry.line}") == "record":
                    entry.hidden_result = True
                params, native_return, prologue, body_type, finish = entry_function(
                    script_class, entry, types, description.relative)
                full_name = f"{script_class.namespace}.{script_class.name}::{entry.name}"
                key = (native_return, tuple(params), tuple(prologue), body_type,
                       tuple(text for _, text in entry.body))
                if key in shared:
                    names.append(full_name)
                    functions.append(shared[key])
                    continue
                function = f"{script_class.namespace}_{script_class.name}_{entry.name}".replace(".", "_")
                shared[key] = function
                names.append(full_name)
                functions.append(function)
                # A body need not read every argument (calls that do nothing in the player).
                out.add(f"{native_return} {function}({', '.join('[[maybe_unused]] ' + p for p in params)})")
                out.add("{")
                out.add("    MonoException* failure = nullptr;")
                out.add("    try")
                out.add("    {")
                for line in prologue:
                    out.add("        " + line)
                out.add(f"        auto body = [&]() -> {body_type} {{")
                out.body(description.relative, entry.body, "            ")
                out.add("        };")
                out.add("        " + finish)
                if native_return == "void":
                    out.add("        return;")
                out.add("    }")
                out.add("    catch (const ScriptingFailure& thrown)")
                out.add("    {")
                out.add("        failure = thrown.MakeException();")
                out.add("    }")
                out.add("    // Every scope of the entry has ended: nothing is left for the raise to skip.")
                out.add("    RaiseManagedExceptionObject(failure);")
                out.add("}")
                out.add("")
    out.add("} // namespace\n")
    out.add(f"namespace {description.name}\n{{")
    out.add("// Registered names, closed by null; kFunctions[i] serves kNames[i].")
    out.add("const char* const kNames[] = {")
    for name in names:
        out.add(f'    "{name}",')
    out.add("    nullptr,\n};")
    out.add("const void* const kFunctions[] = {")
    for function in functions:
        out.add(f"    reinterpret_cast<const void*>(&{function}),")
    if not functions:
        out.add("    nullptr,")
    out.add("};")
    out.add("")
    out.add("void RegisterBindingFile()\n{")
    out.add("    for (int i = 0; kNames[i] != nullptr; ++i)")
    out.add("        gMono.mono_add_internal_call(kNames[i], kFunctions[i]);")
    out.add("}")
    out.add(f"}} // namespace {description.name}")
    return out.text(), names


def generate_records_check(descriptions, types, generated_name):
    """Static assertions that each native record mirrors its C# struct field by field."""
    out = CppWriter(generated_name)
    out.add("// Generated by Tools/BindingGenerator/GenerateBindings.py. Do not edit.")
    out.add("// Each value record's native mirror has the C# struct's size and field offsets (sequential layout).")
    out.add('#include "Runtime/Export/ScriptBindingSupport.h"')
    out.add("#include <cstddef>")
    out.add("#include <type_traits>")
    for description in descriptions:
        for include in description.includes:
            out.add(f"#include {include}" if include.startswith("<") else f"#include \"{include}\"")
    out.add("")
    if any(types.has_references(name) for name in types.records):
        out.add(f"static_assert(sizeof(void*) == {POINTER_SIZE}, \"records holding script objects are laid out for "
                f"{POINTER_SIZE}-byte references\");")
    for record in sorted(types.records.values(), key=lambda r: (r.source, r.line)):
        offsets, size = types.record_offsets(record.name)
        out.add(f"static_assert(std::is_trivially_copyable_v<{record.native}>, "
                f"\"{record.native} crosses to scripts as raw bytes\");")
        out.add(f"static_assert(sizeof({record.native}) == {size}, \"{record.native} is the size of the C# "
                f"{record.name}\");")
        for (field_type, field_name, member), offset in zip(record.fields, offsets):
            out.add(f"static_assert(offsetof({record.native}, {member}) == {offset}, "
                    f"\"{record.name}.{field_name} sits where C# puts it\");")
            if types.is_reference_field(field_type):
                out.add(f"static_assert(std::is_same_v<decltype({record.native}::{member}), MonoObject*>, "
                        f"\"{record.name}.{field_name} holds a script object\");")
    return out.text()


def generate_csharp(description, types):
    out = ["// Generated by Tools/BindingGenerator/GenerateBindings.py from " + description.relative +
           ". Do not edit.",
           "using System;", "using System.Collections;", "using System.Runtime.CompilerServices;",
           "using System.Runtime.InteropServices;", ""]
    by_namespace = {}
    for record in description.records:
        lines = ["[StructLayout(LayoutKind.Sequential)]", f"public partial struct {record.name}", "{"]
        for field_type, field_name, _ in record.fields:
            lines.append(f"    {record.modifiers.get(field_name, 'public')} {field_type} {field_name};")
        lines.append("}")
        by_namespace.setdefault(NAMESPACE, []).append(lines)
    for script_class in description.classes:
        header = re.sub(r"\b(class|struct)\b", r"partial \1", script_class.header, count=1)
        lines = [header, "{"]
        for kind, member in script_class.members:
            where = f"{description.relative}:{getattr(member, 'line', script_class.line)}"
            if kind == "csharp":
                lines.extend(("    " + text) if text else "" for text in member)
            elif kind == "property":
                entries, csharp = property_entries(script_class, member, types, where)
                lines.extend("    " + text for text in csharp)
                for entry in entries:
                    if entry.emit_csharp:
                        lines.extend("    " + text for text in extern_csharp(script_class, entry, types, where))
            else:
                member.hidden_result = types.kind(member.returns, where) == "record"
                lines.extend("    " + text for text in extern_csharp(script_class, member, types, where))
        lines.append("}")
        by_namespace.setdefault(script_class.namespace, []).append(lines)
    for namespace, blocks in by_namespace.items():
        out.append(f"namespace {namespace}")
        out.append("{")
        for index, lines in enumerate(blocks):
            if index:
                out.append("")
            out.extend(("    " + line) if line else "" for line in lines)
        out.append("}")
        out.append("")
    return "\n".join(out)


def write_output(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as handle:
        handle.write(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--root", required=True, help="the project's source folder")
    parser.add_argument("--order", required=True, help="InternalCallFiles.txt: the bindings files in order")
    parser.add_argument("--native-out", required=True)
    parser.add_argument("--managed-out", required=True)
    parser.add_argument("--names-out", required=True, help="the registered names, one a line")
    parser.add_argument("descriptions", nargs="+")
    args = parser.parse_args()
    try:
        with open(args.order, encoding="utf-8") as handle:
            order = [line.strip() for line in handle if line.strip() and not line.startswith("#")]
        descriptions = [parse_description(path, os.path.relpath(path, args.root)) for path in args.descriptions]
        types = Types(descriptions)
        seen = {}
        registered = []
        for description in descriptions:
            if description.name in seen:
                raise DescriptionError(f"{description.relative}: bindings file {description.name} also described "
                                       f"in {seen[description.name]}")
            seen[description.name] = description.relative
            if os.path.splitext(os.path.basename(description.path))[0] != description.name:
                raise DescriptionError(f"{description.relative}: the file is named after its bindings file "
                                       f"{description.name}")
            has_calls = any(kind != "csharp" for c in description.classes for kind, _ in c.members)
            if has_calls and description.name not in order:
                raise DescriptionError(f"{description.relative}: {description.name} is not in {args.order}")
            generated = f"Runtime/ExportGenerated/StandalonePlayer/{description.name}.cpp"
            native, names = generate_bindings_file(description, types, generated)
            for name in names:
                if name in registered:
                    raise DescriptionError(f"{description.relative}: {name} is registered twice")
            registered.extend(names)
            write_output(os.path.join(args.native_out, f"{description.name}.cpp"), native)
            write_output(os.path.join(args.managed_out, f"{description.name}.cs"),
                             generate_csharp(description, types))
        write_output(os.path.join(args.native_out, "ValueRecordLayouts.cpp"),
                         generate_records_check(descriptions, types,
                                                "Runtime/ExportGenerated/StandalonePlayer/ValueRecordLayouts.cpp"))
        installed = [name for name in order if name in seen and any(
            kind != "csharp" for d in descriptions if d.name == name for c in d.classes for kind, _ in c.members)]
        table = ["// Generated by Tools/BindingGenerator/GenerateBindings.py. Do not edit.",
                 '#include "Runtime/Export/InternalCallTables.h"', ""]
        for name in installed:
            table.append(f"namespace {name}\n{{\nvoid RegisterBindingFile();\n}}")
        table.append("\nnamespace\n{\n// The registration table, walked first to last.")
        table.append("void (*const kRegistrationTable[])() = {")
        table.extend(f"    &{name}::RegisterBindingFile," for name in installed)
        table.append("};\n} // namespace\n")
        table.append("void InstallInternalCallTables()\n{")
        table.append("    for (void (*registerFile)() : kRegistrationTable)")
        table.append("        registerFile();")
        table.append("}")
        table.append(f"\nint InternalCallTableCount()\n{{\n    return {len(installed)};\n}}")
        write_output(os.path.join(args.native_out, "RegistrationTable.cpp"), "\n".join(table) + "\n")
        write_output(args.names_out, "\n".join(registered) + "\n")
    except DescriptionError as error:
        print(f"error: {error}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
