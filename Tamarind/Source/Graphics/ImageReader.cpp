/*
 * Supplies the base reader's defaults, with null as its sequence.
 */
#include "Graphics/ImageReader.h"

namespace mirel::tm {

ImageReader::~ImageReader() = default;

shared_ptr<SequenceImageReader> ImageReader::AsSequence() {
    return nullptr;
}

}  // namespace mirel::tm
