#pragma once
// tm::CreateSceneGraphObject: the part of the create-by-class-name factory
// that knows the scene graph's classes. The reader asks it with the class
// name from the file and the type record of the member's declared class; the
// requested type selects a table (elements, frame content, scene parameters,
// ...), the name is compared exactly and the first row that matches makes a
// new object with its defaults. A name answered for one type is not answered
// for another ("Layout" is made as an element and as a frame's content,
// "Group" only as an element).
//
//     tm::shared_ptr<tm::Referenced> object = tm::CreateSceneGraphObject("Layout", tm::TypeOf<tm::Layout>());
//
// Rows whose classes live in higher libraries (the appearance, geometry,
// render surfaces) are filled in by those libraries' registration calls at
// start-up, in their place in the table. Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/TypeDesc.h"
#include "Serialization/Serializator.h"

namespace mirel::tm {

// Makes a new object of one class with its defaults, counted once for the caller.
using SceneGraphObjectCreator = shared_ptr<Referenced> (*)();

// A new object of the named class for a member of the requested type, or null
// for a name the table of that type does not hold (or whose row is not filled).
shared_ptr<Referenced> CreateSceneGraphObject(const TDesC8& className, const TypeDesc* requestedType);

// Fills the row of that requested type and name (for a row of every type,
// null) with its creator; false when the table has no such row. Start-up only.
bool SetSceneGraphObjectCreator(const TypeDesc* requestedType, const TDesC8& className,
                                SceneGraphObjectCreator create);

// The scene graph's objects factory: CreateSceneGraphObject behind the
// readers' interface. The engine's factory derives from it and asks it first.
class SGObjectsFactory : public IObjectsFactory {
public:
    void Create(shared_ptr<Referenced>& object, const TDesC8& className, const TypeDesc* baseType) override;
};

}  // namespace mirel::tm
