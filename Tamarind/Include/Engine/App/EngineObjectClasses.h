#pragma once
// Enters the engine's own classes into the create-by-class-name lists:
// "Generator" under tm::Generator and tm::BaseSGElement, "CentricTransform"
// under tm::BaseSGElement, "VariantTrack" under tm::IAnimaTrack, the
// list-control layout providers under tm::SceneDataProvider and
// "PictureTile" in the list of every other base. The lists call it once
// before their first use (with tm::RegisterStockProviders); classes built
// elsewhere add their rows through tm::RegisterObjectClass.

namespace mirel::tm {

void RegisterEngineObjectClasses();

}  // namespace mirel::tm
