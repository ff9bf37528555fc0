#include "Engine/EngineObjectClasses.h"

#include "DataProvider/DataSource.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Generator.h"
#include "Engine/ListCtrlLayoutProviders.h"
#include "Engine/ObjectFactory.h"
#include "Engine/PictureTileInfo.h"

namespace mirel::tm {

void RegisterEngineObjectClasses() {
    RegisterObjectClass<Generator, Generator>("Generator");
    RegisterObjectClass<BaseSGElement, Generator>("Generator");
    RegisterObjectClass<SceneDataProvider, ListCtrlGridProvider>("ListCtrlGridProvider");
    RegisterObjectClass<SceneDataProvider, ListCtrlCentricProvider>("ListCtrlCentricProvider");
    RegisterObjectClass<SceneDataProvider, ListCtrlColumnProvider>("ListCtrlColumnProvider");
    RegisterObjectClass<SceneDataProvider, ListCtrlStretchProvider>("ListCtrlStretchProvider");
    // Any other base: given under the bases the record derives from.
    RegisterObjectClass<PictureTileInfo, PictureTileInfo>("PictureTile");
    RegisterObjectBaseType<DataSource>();
}

}  // namespace mirel::tm
