#pragma once
// The animated variables of the graphics types: "AnimatedTexture",
// "AnimatedTexture2D" and "AnimatedVertexBuffer" take their first track's
// pointer. RegisterGraphicsObjects enters them into the object registry.
// Main thread only.

#include "Graphics/GeoBuffers.h"
#include "Graphics/Texture.h"
#include "SceneGraph/AnimatedVariable.h"

namespace mirel::tm {

// Instantiated in AnimatedGraphicsVariables.cpp.
extern template class TAnimatedVariable<shared_ptr<Texture>>;
extern template class TAnimatedVariable<shared_ptr<Texture2D>>;
extern template class TAnimatedVariable<shared_ptr<VertexBuffer>>;

}  // namespace mirel::tm
