#include "Graphics/Texture.h"

namespace mirel::tm {

Texture::~Texture() = default;

}  // namespace mirel::tm
