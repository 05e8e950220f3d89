#pragma once
// ForgedObjects: the engine objects one write makes, owned until it ends and then destroyed in reverse order, so
// components go before the game objects that list them. Main thread only.

#include "Runtime/BaseClasses/BaseObject.h"
#include "Runtime/BaseClasses/NewObject.h"
#include "Runtime/Math/Vector3.h"

#include <vector>

class Transform;

class ForgedObjects
{
public:
    ForgedObjects() = default;
    ~ForgedObjects();
    ForgedObjects(const ForgedObjects&) = delete;
    ForgedObjects& operator=(const ForgedObjects&) = delete;

    // A new object of the class, reset.
    template <class T> T* Make()
    {
        T* object = NewResetObject<T>();
        m_Objects.push_back(object);
        return object;
    }
    // Takes an object made elsewhere (a script asset, a behaviour) into the write.
    void Adopt(Object* object) { m_Objects.push_back(object); }
    // An active game object with its transform, placed under the parent (null: a root); returns the transform.
    Transform* AddGameObject(const char* name, Transform* parent, const Vector3f& position, const Vector3f& scale);

private:
    std::vector<Object*> m_Objects;
};
