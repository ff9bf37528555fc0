/*
 * Defines the defaulted destructors of two cache interfaces and a mapper out of line.
 */
#include "Graphics/IMaterialCache.h"
#include "Graphics/ITextureCache.h"
#include "Graphics/StyleToMaterialMapper.h"

namespace mirel::tm {

ITextureCache::~ITextureCache() = default;
IMaterialCache::~IMaterialCache() = default;
StyleToMaterialMapper::~StyleToMaterialMapper() = default;

}  // namespace mirel::tm
