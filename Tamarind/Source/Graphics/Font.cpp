/*
 * Defines the defaulted destructors of three text classes out of line.
 */
#include "Graphics/Font.h"

namespace mirel::tm {

ITextLayout::~ITextLayout() = default;

Font::~Font() = default;

IFontFactory::~IFontFactory() = default;

}  // namespace mirel::tm
