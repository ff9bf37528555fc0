// The usage examples of the Engine headers, copied from their opening comments
// as written, in functions whose parameters stand for the placeholders (a
// member of a stand-in class where the example uses one of its members). The
// test build compiles them, so an example that drifts from the code fails the
// build; they never run.

#include "Engine/Script/ScriptImpl.h"
#include "Engine/Styles/PropertyChangeEvents.h"
#include "Engine/Styles/StyleSheet.h"

namespace mirel::examples {

// Engine/Script/ScriptImpl.h
void ScriptImplExample(const tm::shared_ptr<tm::BaseSGElement>& element,
                       const tm::shared_ptr<tm::IPermanentServiceProvider>& services,
                       const tm::weak_ptr<tm::DataSource>& ownerSource, const tm::scripts::Scripts& menuScripts,
                       tm::Functor& onClick) {
    tm::shared_ptr<tm::ScriptImpl> engine(new tm::ScriptImpl(element, services, ownerSource));
    engine->RunScript(menuScripts, "OnCreated");
    engine->GetScriptFunctor(menuScripts, onClick, "OnClick");
}

// Engine/Styles/PropertyChangeEvents.h
void PropertyChangeEventsExample(tm::OnChangedEvent* event, tm::DataSource* dataSource,
                                 tm::IServiceProvider* services) {
    event->Bind(dataSource, services);               // at start
    if (event->m_Watcher) event->m_Watcher->Check(event->m_FirstCall != 0);  // every frame
}

// Engine/Styles/StyleSheet.h
void StyleSheetExample(tm::StyleSheet* sheet) {
    sheet->m_Colors["Accent"] = tm::Color::FromRGBA(0xFF, 0x80, 0x00, 0xFF);
    tm::Color accent;
    if (sheet->FindColor("Accent", accent)) {
        // accent is the sheet's colour
    }
}

}  // namespace mirel::examples
