/*
 * Defines the destructors of both texture classes, each defaulted, out of line.
 */
#include "Graphics/Texture.h"

namespace mirel::tm {

Texture::~Texture() = default;

Texture2D::~Texture2D() = default;

}  // namespace mirel::tm
