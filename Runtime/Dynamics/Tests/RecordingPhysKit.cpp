/*
 * Turns calls on the kit into lines of text that tests can compare, and passes each one on to
 * FakePhysKit, which does the work. The operations list included at the end expands one macro per
 * operation, so the three macros must be defined before it. Reads are passed on without a record;
 * other calls are recorded with their arguments, and those that make something also with the
 * result. Line builds the text by choosing a Describe overload for each argument, and CallsNamed
 * picks lines out by operation name.
 */
#include "Runtime/Dynamics/Tests/RecordingPhysKit.h"

#include <cstdio>
#include <tuple>
#include <type_traits>

namespace
{
// How one argument reads in a recorded line; an empty text leaves the argument out.
std::string Describe(float v)
{
    char buffer[32];
    // This keeps six significant digits, so 0.1f reads as 0.1 and 0.00001f as 1e-05. Values that
    // differ only beyond that give the same text.
    std::snprintf(buffer, sizeof(buffer), "%g", v);
    return buffer;
}

std::string Describe(bool v)
{
    return v ? "true" : "false";
}

std::string Describe(const Vector3f& v)
{
    return Describe(v.x) + "," + Describe(v.y) + "," + Describe(v.z);
}

std::string Describe(const Quaternionf& q)
{
    return Describe(q.x) + "," + Describe(q.y) + "," + Describe(q.z) + "," + Describe(q.w);
}

std::string Describe(const PhysKitPose& pose)
{
    return Describe(pose.position) + "," + Describe(pose.rotation);
}

std::string Handle(const char* kind, int id, const void* handle)
{
    // Objects are named by the fake's number and not by address, so the text is the same from run
    // to run. A null handle gives "null" and its number is ignored.
    return handle ? kind + std::to_string(id) : "null";
}

std::string Describe(PhysKitScene* scene)
{
    // The number is read only from a handle that is not null, since the argument is worked out
    // before Handle makes its own check.
    return Handle("scene", scene ? FakePhysKit::AsScene(scene)->id : 0, scene);
}

std::string Describe(PhysKitActor* actor)
{
    return Handle("actor", actor ? FakePhysKit::AsActor(actor)->id : 0, actor);
}

std::string Describe(PhysKitShape* shape)
{
    return Handle("shape", shape ? FakePhysKit::AsShape(shape)->id : 0, shape);
}

std::string Describe(PhysKitJoint* joint)
{
    return Handle("joint", joint ? FakePhysKit::AsJoint(joint)->id : 0, joint);
}

std::string Describe(PhysKitController* controller)
{
    return Handle("controller", controller ? FakePhysKit::AsController(controller)->id : 0, controller);
}

std::string Describe(const PhysKitControllerDesc& desc)
{
    return Describe(desc.radius) + "," + Describe(desc.height) + "," + Describe(desc.slopeLimit) + "," +
           Describe(desc.skinWidth) + "," + Describe(desc.stepOffset);
}

std::string Describe(PhysKitTriangleMesh* mesh)
{
    return Handle("mesh", mesh ? FakePhysKit::AsMesh(mesh)->id : 0, mesh);
}

std::string Describe(PhysKitConvexMesh* mesh)
{
    // Convex and triangle meshes share the word "mesh", so a line does not tell which of the two
    // it was.
    return Handle("mesh", mesh ? FakePhysKit::AsMesh(mesh)->id : 0, mesh);
}

std::string Describe(PhysKitCCDSkeleton* skeleton)
{
    return skeleton ? "skeleton" : "null";
}

std::string Describe(PhysKitContactReport* report)
{
    // A report has no number, so the text only says whether one was given or was null.
    return Describe(report != nullptr);
}

std::string Describe(PhysKitTriggerReport* report)
{
    return Describe(report != nullptr);
}

std::string Describe(PhysKitJointBreakReport* report)
{
    return Describe(report != nullptr);
}

std::string Describe(const PhysKitActorDesc& desc)
{
    // Only the presence of a body description is recorded; it is what makes an actor dynamic.
    return desc.body ? "dynamic" : "static";
}

// The kind and the actors; the rest is read back with SaveJointToDesc.
std::string Describe(const PhysKitJointDesc& desc)
{
    return std::to_string(int(desc.type)) + "," + Describe(desc.actors[0]) + "," + Describe(desc.actors[1]);
}

std::string Describe(const PhysKitShapeDesc& desc)
{
    return std::to_string(int(desc.type));
}

// The values a wheel collider sets one at a time; the tyre functions are read back with GetWheelDesc.
std::string Describe(const PhysKitWheelDesc& desc)
{
    return Describe(desc.radius) + "," + Describe(desc.suspensionTravel) + "," + Describe(desc.inverseWheelMass) + "," +
           Describe(desc.motorTorque) + "," + Describe(desc.brakeTorque) + "," + Describe(desc.steerAngle);
}

std::string Describe(const PhysKitMaterialDesc& desc)
{
    return Describe(desc.dynamicFriction) + "," + Describe(desc.staticFriction) + "," + Describe(desc.restitution);
}

std::string Describe(const PhysKitTriangleMeshDesc& desc)
{
    return std::to_string(desc.numVertices) + "," + std::to_string(desc.numTriangles) + "," +
           std::to_string(desc.flags);
}

std::string Describe(const PhysKitConvexMeshDesc& desc)
{
    return std::to_string(desc.numVertices) + "," + std::to_string(desc.numTriangles) + "," +
           std::to_string(desc.flags);
}

// Numbers and kit enums as decimal; anything else (buffers, out-parameters, user data, query reports) is left out.
template <class T> std::string Describe(const T& value)
{
    // A bool or float never gets here, because the plain overloads above win over the template. A
    // pointer type without its own overload does, and is left out instead of turning into a bool.
    if constexpr (std::is_integral_v<T> || std::is_enum_v<T>)
        return std::to_string(static_cast<long long>(value));
    else
        return {};
}

// Overloads for new argument types must stand above this function. One declared below it is not
// found, and the argument would silently drop out through the general template.
template <class... Arguments> std::string Line(const char* name, const std::tuple<Arguments&...>& arguments)
{
    // The braces fix the order of evaluation from left to right, and the texts keep the order of
    // the parameters.
    const std::vector<std::string> parts =
        std::apply([](const auto&... argument) { return std::vector<std::string>{Describe(argument)...}; }, arguments);
    std::string line = std::string(name) + "(";
    bool first = true;
    // Empty texts take their comma with them: "scene2", "" and "0.5" give Name(scene2,0.5). A
    // value's place in the line is therefore not always its parameter's place.
    for (const std::string& part : parts)
        if (!part.empty())
        {
            line += (first ? "" : ",") + part;
            first = false;
        }
    return line + ")";
}
} // namespace

std::vector<std::string> RecordingPhysKit::CallsNamed(const char* name) const
{
    std::vector<std::string> result;
    // The bracket is part of the prefix, so a name does not also match longer names that begin
    // with it. The results keep the order of the calls.
    std::string prefix = std::string(name) + "(";
    for (const std::string& call : m_Calls)
        if (call.compare(0, prefix.size(), prefix) == 0)
            result.push_back(call);
    return result;
}

// The line is written before the fake runs the call, while every handle it names is still alive.
#define PHYSKIT_READ(Return, Name, Parameters, Arguments)                                                              \
    Return RecordingPhysKit::Name Parameters const                                                                     \
    {                                                                                                                  \
        return FakePhysKit::Name Arguments;                                                                            \
    }
// Arguments is a bracketed list pasted straight after a function name, once for the tuple and once
// for the call. It must hold plain parameter names, because Line accepts only references to named
// values.
#define PHYSKIT_CALL(Return, Name, Parameters, Arguments)                                                              \
    Return RecordingPhysKit::Name Parameters                                                                           \
    {                                                                                                                  \
        m_Calls.push_back(Line(#Name, std::forward_as_tuple Arguments));                                               \
        return FakePhysKit::Name Arguments;                                                                            \
    }
// The arguments are put into text before the call, but the line is stored after it, once the
// result is known, as in Name(scene1,static) -> actor4. If nothing was made, it ends in "-> null".
#define PHYSKIT_MAKE(Return, Name, Parameters, Arguments)                                                              \
    Return RecordingPhysKit::Name Parameters                                                                           \
    {                                                                                                                  \
        std::string line = Line(#Name, std::forward_as_tuple Arguments);                                               \
        Return made = FakePhysKit::Name Arguments;                                                                     \
        m_Calls.push_back(line + " -> " + Describe(made));                                                             \
        return made;                                                                                                   \
    }
#include "Runtime/Dynamics/PhysKitOperations.def"
