/*
 * Fills the object factory's tables with the classes that can be created by name: a generator, the
 * list layout providers, the picture tile record and the script statements. Each class
 * registration pairs the base a caller asks for with the class to build and the name that selects
 * it, so a lookup depends on both base and name. A name can be created under a base only after its
 * line here has run.
 */
#include "Engine/EngineObjectClasses.h"

#include "DataProvider/DataSource.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/Generator.h"
#include "Engine/ListCtrlLayoutProviders.h"
#include "Engine/ObjectFactory.h"
#include "Engine/PictureTileInfo.h"
#include "SceneGraph/Script.h"

namespace mirel::tm {

void RegisterEngineObjectClasses() {
    // The same name is registered under two bases, so a request for a Generator and a request for
    // any scene element both find it.
    RegisterObjectClass<Generator, Generator>("Generator");
    RegisterObjectClass<BaseSGElement, Generator>("Generator");
    RegisterObjectClass<SceneDataProvider, ListCtrlGridProvider>("ListCtrlGridProvider");
    RegisterObjectClass<SceneDataProvider, ListCtrlCentricProvider>("ListCtrlCentricProvider");
    RegisterObjectClass<SceneDataProvider, ListCtrlColumnProvider>("ListCtrlColumnProvider");
    RegisterObjectClass<SceneDataProvider, ListCtrlStretchProvider>("ListCtrlStretchProvider");
    // Any other base: given under the bases the record derives from.
    RegisterObjectClass<PictureTileInfo, PictureTileInfo>("PictureTile");
    // Registers DataSource as a base alone, with no creatable class or name attached.
    RegisterObjectBaseType<DataSource>();

    // Script statements, created by their element names.
    RegisterObjectClass<scripts::Configuration, scripts::Call>("Call");
    RegisterObjectClass<scripts::Configuration, scripts::Modify>("Modify");
    RegisterObjectClass<scripts::Configuration, scripts::Timer>("Timer");
    RegisterObjectClass<scripts::Configuration, scripts::Event>("Event");
    RegisterObjectClass<scripts::Configuration, scripts::Request>("Request");
    RegisterObjectClass<scripts::Configuration, scripts::Data>("Data");
    RegisterObjectClass<scripts::Configuration, scripts::Int>("Int");
    RegisterObjectClass<scripts::Configuration, scripts::StringId>("StringId");
    RegisterObjectClass<scripts::Configuration, scripts::Block>("Block");
    RegisterObjectClass<scripts::Configuration, scripts::If>("If");
    RegisterObjectClass<scripts::Configuration, scripts::ElseIf>("ElseIf");
    RegisterObjectClass<scripts::Configuration, scripts::Else>("Else");
    RegisterObjectClass<scripts::Configuration, scripts::Return>("Return");
}

}  // namespace mirel::tm
