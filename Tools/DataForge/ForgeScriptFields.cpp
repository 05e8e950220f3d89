/*
 * Collects script fields by name and value, then produces two matching outputs from them: the
 * bytes, through Write, and the type tree nodes, through Describe. Each builder method wraps its
 * argument in a Field object and appends it, and both outputs walk that one list in order.
 * StoredKind holds the rules for a single kind of value, which the single-value and array fields
 * share. Whatever changes the bytes of a kind must change its nodes in the same way, or the data
 * can no longer be read through its type tree.
 */
#include "Tools/DataForge/ForgeScriptFields.h"

#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Mono/ScriptFieldTransfer.h"
#include "Runtime/Serialize/SerializeTraitsEngineTypes.h"
#include "Runtime/Serialize/TransferFunctions/BinaryWrite.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"

namespace
{
// Which of the two flag sets a node carries is decided by the builder method, not by StoredKind:
// Bool, Byte and BoolArray pass the byte flags, the other builders the general ones.
constexpr UInt32 kScriptFieldFlags = kScriptFieldMetaFlags;
constexpr UInt32 kScriptByteFieldFlags = kScriptByteFieldMetaFlags;

// How one kind of value is stored: its bytes, its node and whether padding follows it.
// kPads: padding follows a single value; kPadsArray: padding follows an array of them.
template <typename T> struct StoredKind
{
    static constexpr bool kPads = false;
    static constexpr bool kPadsArray = false;
    static void Write(BinaryWrite& transfer, const T& value)
    {
        // Transfers a copy because the value is const here. The name "data" is the same for every
        // field; a field's real name is used only by Describe.
        T copy = value;
        transfer.Transfer(copy, "data");
    }
    static void Describe(TypeTreeBuilder& transfer, const char* name, UInt32 flags)
    {
        // Only the type matters for the node, so a default value stands in for the field's own.
        T value{};
        transfer.Transfer(value, name, TransferMetaFlags(flags));
    }
};

// Scripts' ints are typed "int".
template <> struct StoredKind<SInt32>
{
    static constexpr bool kPads = false;
    static constexpr bool kPadsArray = false;
    static void Write(BinaryWrite& transfer, const SInt32& value)
    {
        // Both functions go through the StoredInt wrapper, so the bytes and the "int" node come
        // from the same type.
        StoredInt stored{value};
        transfer.Transfer(stored, "data");
    }
    static void Describe(TypeTreeBuilder& transfer, const char* name, UInt32 flags)
    {
        StoredInt stored;
        transfer.Transfer(stored, name, TransferMetaFlags(flags));
    }
};

template <> struct StoredKind<UInt8>
{
    // Bytes are padded both alone and in arrays, but an array is padded once after its last
    // element, not after each one.
    static constexpr bool kPads = true;
    static constexpr bool kPadsArray = true;
    static void Write(BinaryWrite& transfer, const UInt8& value)
    {
        UInt8 copy = value;
        transfer.Transfer(copy, "data");
    }
    static void Describe(TypeTreeBuilder& transfer, const char* name, UInt32 flags)
    {
        UInt8 value = 0;
        transfer.Transfer(value, name, TransferMetaFlags(flags));
    }
};

// A string pads after itself as a field, not as an element of an array.
template <> struct StoredKind<EngineString>
{
    static constexpr bool kPads = true;
    static constexpr bool kPadsArray = false;
    static void Write(BinaryWrite& transfer, const EngineString& value)
    {
        EngineString copy = value;
        transfer.Transfer(copy, "data");
    }
    static void Describe(TypeTreeBuilder& transfer, const char* name, UInt32 flags)
    {
        EngineString value;
        transfer.Transfer(value, name, TransferMetaFlags(flags));
    }
};

// A LayerMask: "BitField" version 2 holding its bits as "m_Bits".
template <> struct StoredKind<ForgedLayerMask>
{
    static constexpr bool kPads = false;
    static constexpr bool kPadsArray = false;
    static void Write(BinaryWrite& transfer, const ForgedLayerMask& value)
    {
        ScriptLayerMask stored{value.bits};
        transfer.Transfer(stored, "data");
    }
    static void Describe(TypeTreeBuilder& transfer, const char* name, UInt32 flags)
    {
        ScriptLayerMask stored;
        transfer.Transfer(stored, name, TransferMetaFlags(flags));
    }
};

// A reference: "PPtr<$" class name ">" with the persistent pointer's two words.
template <> struct StoredKind<ForgedReference>
{
    // Has no kPadsArray, and its Describe takes a class name as well, so ValueField and ArrayField
    // cannot be used with references; ReferenceField and ReferenceArrayField take their place.
    static constexpr bool kPads = false;
    static void Write(BinaryWrite& transfer, const ForgedReference& value)
    {
        // The target becomes a persistent pointer only now, not when the field is added, so the
        // target has to stay alive until the data is written.
        PPtr<Object> pointer(value.target);
        transfer.Transfer(pointer, "data");
    }
    static void Describe(TypeTreeBuilder& transfer, const char* name, const EngineString& className, UInt32 flags)
    {
        // The type name depends on a class known only at run time, so the node is opened by hand
        // and TransferPPtr fills it. Class name "Material" gives "PPtr<$Material>". The class name
        // never reaches the bytes.
        const EngineString typeName = "PPtr<$" + className + ">";
        transfer.EnterNode(name, typeName.c_str(), nullptr, flags);
        PPtr<Object> pointer;
        transfer.TransferPPtr(pointer);
        transfer.LeaveNode();
    }
};
} // namespace

// One named entry of the list. Write and Describe are both const and take nothing but the
// transfer, so an entry can be written many times and shared between forges.
struct ScriptFieldForge::Field
{
    explicit Field(const char* fieldName) : name(fieldName) {}
    virtual ~Field() = default;
    virtual void Write(BinaryWrite& transfer) const = 0;
    virtual void Describe(TypeTreeBuilder& transfer) const = 0;

    EngineString name;
};

namespace
{
using Field = ScriptFieldForge::Field;

// A single field's node, followed by its padding where it has any.
template <typename T> void DescribeField(TypeTreeBuilder& transfer, const char* name, UInt32 flags)
{
    // The padding is requested after the value's node is complete. A UInt8 gets an Align here, a
    // float does not.
    StoredKind<T>::Describe(transfer, name, flags);
    if (StoredKind<T>::kPads)
        transfer.Align();
}

// A string field's padding belongs to its characters: the "Array" node aligns after, the "string" node holds it.
template <> void DescribeField<EngineString>(TypeTreeBuilder& transfer, const char* name, UInt32 flags)
{
    transfer.EnterNode(name, SerializeTraits<EngineString>::GetTypeString(), nullptr, flags);
    EngineString value;
    SerializeTraits<EngineString>::Transfer(value, transfer);
    // Has to come before LeaveNode, while the "string" node is still open; the general version
    // aligns only after the whole node is finished.
    transfer.Align();
    transfer.LeaveNode();
}

// A single value of any kind whose node type is fixed by T. Write and Describe read the same
// kPads, so padding cannot appear in one and be absent from the other.
template <typename T> struct ValueField : Field
{
    ValueField(const char* fieldName, const T& fieldValue, UInt32 fieldFlags)
        : Field(fieldName), value(fieldValue), flags(fieldFlags)
    {
    }
    void Write(BinaryWrite& transfer) const override
    {
        StoredKind<T>::Write(transfer, value);
        if (StoredKind<T>::kPads)
            transfer.Align();
    }
    void Describe(TypeTreeBuilder& transfer) const override { DescribeField<T>(transfer, name.c_str(), flags); }

    T value;
    UInt32 flags;
};

// Separate from ValueField because the node needs the class name stored in the value.
struct ReferenceField : Field
{
    ReferenceField(const char* fieldName, const ForgedReference& reference) : Field(fieldName), value(reference) {}
    void Write(BinaryWrite& transfer) const override { StoredKind<ForgedReference>::Write(transfer, value); }
    void Describe(TypeTreeBuilder& transfer) const override
    {
        StoredKind<ForgedReference>::Describe(transfer, name.c_str(), value.className, kScriptFieldFlags);
    }

    ForgedReference value;
};

// Fields of a nested class, written inline: no count or marker goes before them, so a nested class
// without fields adds a node but no bytes.
struct NestedField : Field
{
    NestedField(const char* fieldName, const char* nestedClass, const ScriptFieldForge& nestedFields)
        : Field(fieldName), className(nestedClass), fields(nestedFields)
    {
    }
    void Write(BinaryWrite& transfer) const override { fields.Write(transfer); }
    void Describe(TypeTreeBuilder& transfer) const override
    {
        transfer.EnterNode(name.c_str(), className.c_str(), nullptr, kScriptFieldFlags);
        fields.Describe(transfer);
        transfer.LeaveNode();
    }

    EngineString className;
    // A copy of the caller's forge; fields added to the original afterwards do not show up here.
    ScriptFieldForge fields;
};

// A "vector" of plain elements: the count, the elements, padding after byte-sized ones.
template <typename T> struct ArrayField : Field
{
    ArrayField(const char* fieldName, std::vector<T> fieldElements, UInt32 fieldFlags)
        : Field(fieldName), elements(std::move(fieldElements)), flags(fieldFlags)
    {
    }
    void Write(BinaryWrite& transfer) const override
    {
        // The count is written even for an empty array, which is then a zero count plus, for
        // bytes, the Align below.
        transfer.WriteSInt32(SInt32(elements.size()));
        for (const T& element : elements)
            StoredKind<T>::Write(transfer, element);
        // For the bytes {1, 0, 1} the stream gets the count 3, the three bytes and then a single
        // Align.
        if (StoredKind<T>::kPadsArray)
            transfer.Align();
    }
    void Describe(TypeTreeBuilder& transfer) const override
    {
        transfer.EnterNode(name.c_str(), "vector", nullptr, flags);
        transfer.EnterArrayNode("Array", "Array", nullptr, kNoTransferFlags);
        // The element node is described once from the type alone, so the tree is the same for an
        // empty array and a long one.
        StoredKind<T>::Describe(transfer, "data", kNoTransferFlags);
        transfer.LeaveArrayNode();
        // Placed between the end of the "Array" node and the end of the "vector" node, matching
        // Write, which aligns right after the last element.
        if (StoredKind<T>::kPadsArray)
            transfer.Align();
        transfer.LeaveNode();
    }

    std::vector<T> elements;
    UInt32 flags;
};

// All elements share one class name, used for the single element node; the targets are held as
// plain pointers that this field does not own.
struct ReferenceArrayField : Field
{
    ReferenceArrayField(const char* fieldName, const char* elementClass, std::vector<Object*> targets)
        : Field(fieldName), className(elementClass), elements(std::move(targets))
    {
    }
    void Write(BinaryWrite& transfer) const override
    {
        transfer.WriteSInt32(SInt32(elements.size()));
        for (Object* target : elements)
            StoredKind<ForgedReference>::Write(transfer, ForgedReference{className, target});
    }
    void Describe(TypeTreeBuilder& transfer) const override
    {
        transfer.EnterNode(name.c_str(), "vector", nullptr, kScriptFieldFlags);
        transfer.EnterArrayNode("Array", "Array", nullptr, kNoTransferFlags);
        StoredKind<ForgedReference>::Describe(transfer, "data", className, kNoTransferFlags);
        transfer.LeaveArrayNode();
        transfer.LeaveNode();
    }

    EngineString className;
    std::vector<Object*> elements;
};

// Elements of a nested class: a node typed with the class's name holding {Array {size, data "Generic Mono"}}. The
// element node is described by the first element; an empty array's element node holds no fields, as nothing is read
// through it.
struct NestedArrayField : Field
{
    NestedArrayField(const char* fieldName, const char* elementClass, std::vector<ScriptFieldForge> fieldElements)
        : Field(fieldName), className(elementClass), elements(std::move(fieldElements))
    {
    }
    void Write(BinaryWrite& transfer) const override
    {
        // Each element writes its own field list, while the tree shows only the first one's.
        // Elements therefore need the same fields in the same order: if the first holds an Int and
        // a Float, so must the rest.
        transfer.WriteSInt32(SInt32(elements.size()));
        for (const ScriptFieldForge& element : elements)
            element.Write(transfer);
    }
    void Describe(TypeTreeBuilder& transfer) const override
    {
        transfer.EnterNode(name.c_str(), className.c_str(), nullptr, kScriptFieldFlags);
        transfer.EnterArrayNode("Array", "Array", nullptr, kNoTransferFlags);
        transfer.EnterNode("data", "Generic Mono", nullptr, kNoTransferFlags);
        if (!elements.empty())
            elements.front().Describe(transfer);
        transfer.LeaveNode();
        transfer.LeaveArrayNode();
        transfer.LeaveNode();
    }

    EngineString className;
    std::vector<ScriptFieldForge> elements;
};
} // namespace

ScriptFieldForge::ScriptFieldForge() = default;
ScriptFieldForge::~ScriptFieldForge() = default;
// Copies share the Field objects through their shared pointers. Those are const, so a copy can
// gain fields of its own without altering the original's.
ScriptFieldForge::ScriptFieldForge(const ScriptFieldForge&) = default;
ScriptFieldForge& ScriptFieldForge::operator=(const ScriptFieldForge&) = default;

// Every builder method ends here. The order of the calls is the order of storage, and names are
// not checked for duplicates. Returning the forge lets calls be chained.
ScriptFieldForge& ScriptFieldForge::Add(std::shared_ptr<const Field> field)
{
    m_Fields.push_back(std::move(field));
    return *this;
}

ScriptFieldForge& ScriptFieldForge::Bool(const char* name, bool value)
{
    // Stored as a byte of exactly 1 or 0, then padded like any single byte.
    return Add(std::make_shared<ValueField<UInt8>>(name, UInt8(value ? 1 : 0), kScriptByteFieldFlags));
}

ScriptFieldForge& ScriptFieldForge::Byte(const char* name, UInt8 value)
{
    return Add(std::make_shared<ValueField<UInt8>>(name, value, kScriptByteFieldFlags));
}

ScriptFieldForge& ScriptFieldForge::Int(const char* name, SInt32 value)
{
    return Add(std::make_shared<ValueField<SInt32>>(name, value, kScriptFieldFlags));
}

ScriptFieldForge& ScriptFieldForge::Float(const char* name, float value)
{
    return Add(std::make_shared<ValueField<float>>(name, value, kScriptFieldFlags));
}

ScriptFieldForge& ScriptFieldForge::Double(const char* name, double value)
{
    return Add(std::make_shared<ValueField<double>>(name, value, kScriptFieldFlags));
}

ScriptFieldForge& ScriptFieldForge::String(const char* name, const EngineString& value)
{
    return Add(std::make_shared<ValueField<EngineString>>(name, value, kScriptFieldFlags));
}

ScriptFieldForge& ScriptFieldForge::Vector2(const char* name, const Vector2f& value)
{
    return Add(std::make_shared<ValueField<Vector2f>>(name, value, kScriptFieldFlags));
}

ScriptFieldForge& ScriptFieldForge::Vector3(const char* name, const Vector3f& value)
{
    return Add(std::make_shared<ValueField<Vector3f>>(name, value, kScriptFieldFlags));
}

ScriptFieldForge& ScriptFieldForge::Vector4(const char* name, const Vector4f& value)
{
    return Add(std::make_shared<ValueField<Vector4f>>(name, value, kScriptFieldFlags));
}

ScriptFieldForge& ScriptFieldForge::Rect(const char* name, const Rectf& value)
{
    return Add(std::make_shared<ValueField<Rectf>>(name, value, kScriptFieldFlags));
}

ScriptFieldForge& ScriptFieldForge::Quaternion(const char* name, const Quaternionf& value)
{
    return Add(std::make_shared<ValueField<Quaternionf>>(name, value, kScriptFieldFlags));
}

ScriptFieldForge& ScriptFieldForge::Matrix4x4(const char* name, const Matrix4x4f& value)
{
    return Add(std::make_shared<ValueField<Matrix4x4f>>(name, value, kScriptFieldFlags));
}

ScriptFieldForge& ScriptFieldForge::Bounds(const char* name, const AABB& value)
{
    return Add(std::make_shared<ValueField<AABB>>(name, value, kScriptFieldFlags));
}

ScriptFieldForge& ScriptFieldForge::Color(const char* name, const ColorRGBA& value)
{
    return Add(std::make_shared<ValueField<ColorRGBA>>(name, value, kScriptFieldFlags));
}

ScriptFieldForge& ScriptFieldForge::Color32(const char* name, const ColorRGBA32& value)
{
    return Add(std::make_shared<ValueField<ColorRGBA32>>(name, value, kScriptFieldFlags));
}

ScriptFieldForge& ScriptFieldForge::LayerMask(const char* name, UInt32 bits)
{
    return Add(std::make_shared<ValueField<ForgedLayerMask>>(name, ForgedLayerMask{bits}, kScriptFieldFlags));
}

ScriptFieldForge& ScriptFieldForge::Enum(const char* name, SInt32 value)
{
    // Stored exactly like an Int; nothing in the bytes or the node tells that it is an enum.
    return Add(std::make_shared<ValueField<SInt32>>(name, value, kScriptFieldFlags));
}

ScriptFieldForge& ScriptFieldForge::ByteEnum(const char* name, UInt8 value)
{
    // Same byte and padding as Byte, but the node carries the general field flags.
    return Add(std::make_shared<ValueField<UInt8>>(name, value, kScriptFieldFlags));
}

ScriptFieldForge& ScriptFieldForge::Reference(const char* name, const char* className, Object* target)
{
    return Add(std::make_shared<ReferenceField>(name, ForgedReference{className, target}));
}

ScriptFieldForge& ScriptFieldForge::Nested(const char* name, const char* className, const ScriptFieldForge& fields)
{
    // The class name becomes the type of the node that encloses the nested fields.
    return Add(std::make_shared<NestedField>(name, className, fields));
}

// Defined in this source file, so it links only for the element types instantiated at the end. A
// new element type needs a StoredKind that fits and a line there.
template <typename T> ScriptFieldForge& ScriptFieldForge::Array(const char* name, const std::vector<T>& elements)
{
    return Add(std::make_shared<ArrayField<T>>(name, elements, kScriptFieldFlags));
}

ScriptFieldForge& ScriptFieldForge::BoolArray(const char* name, const std::vector<bool>& elements)
{
    // std::vector<bool> packs its elements into bits, so they are spread into one byte each before
    // the shared byte array can store them: {true, false} becomes {1, 0}.
    std::vector<UInt8> bytes;
    for (bool element : elements)
        bytes.push_back(element ? 1 : 0);
    return Add(std::make_shared<ArrayField<UInt8>>(name, std::move(bytes), kScriptByteFieldFlags));
}

ScriptFieldForge& ScriptFieldForge::ReferenceArray(const char* name, const char* className,
                                                   const std::vector<Object*>& elements)
{
    return Add(std::make_shared<ReferenceArrayField>(name, className, elements));
}

ScriptFieldForge& ScriptFieldForge::NestedArray(const char* name, const char* className,
                                                const std::vector<ScriptFieldForge>& elements)
{
    return Add(std::make_shared<NestedArrayField>(name, className, elements));
}

// Fields follow one another with nothing between them but their own padding. Int 5 then Bool true
// gives four bytes, one byte and an Align.
void ScriptFieldForge::Write(BinaryWrite& transfer) const
{
    for (const auto& field : m_Fields)
        field->Write(transfer);
}

// Adds the nodes under whichever node the caller has open; NestedField and NestedArrayField rely
// on this to place a class's fields inside their own node.
void ScriptFieldForge::Describe(TypeTreeBuilder& transfer) const
{
    for (const auto& field : m_Fields)
        field->Describe(transfer);
}

// The element types Array can be called with from other source files. Bool is absent because
// BoolArray handles it, and references and nested classes have array methods of their own.
template ScriptFieldForge& ScriptFieldForge::Array(const char*, const std::vector<SInt32>&);
template ScriptFieldForge& ScriptFieldForge::Array(const char*, const std::vector<float>&);
template ScriptFieldForge& ScriptFieldForge::Array(const char*, const std::vector<UInt8>&);
template ScriptFieldForge& ScriptFieldForge::Array(const char*, const std::vector<EngineString>&);
template ScriptFieldForge& ScriptFieldForge::Array(const char*, const std::vector<Vector2f>&);
template ScriptFieldForge& ScriptFieldForge::Array(const char*, const std::vector<Vector3f>&);
template ScriptFieldForge& ScriptFieldForge::Array(const char*, const std::vector<Vector4f>&);
template ScriptFieldForge& ScriptFieldForge::Array(const char*, const std::vector<Quaternionf>&);
template ScriptFieldForge& ScriptFieldForge::Array(const char*, const std::vector<Matrix4x4f>&);
template ScriptFieldForge& ScriptFieldForge::Array(const char*, const std::vector<ColorRGBA>&);
template ScriptFieldForge& ScriptFieldForge::Array(const char*, const std::vector<ColorRGBA32>&);
template ScriptFieldForge& ScriptFieldForge::Array(const char*, const std::vector<Rectf>&);
template ScriptFieldForge& ScriptFieldForge::Array(const char*, const std::vector<ForgedLayerMask>&);
