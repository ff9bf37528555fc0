#include "Graphics/GraphicsObjects.h"

#include "Graphics/Appearance.h"
#include "SceneGraph/SceneGraphObjects.h"

namespace mirel::tm {

void RegisterGraphicsObjects() {
    SetSceneGraphObjectCreator(TypeOf<BaseSGElement>(), "Appearance",
                               [] { return shared_ptr<Referenced>(new Appearance()); });
}

}  // namespace mirel::tm
