// The usage examples of the Engine headers, copied from their opening comments
// as written, in functions whose parameters stand for the placeholders. The
// test build compiles them, so an example that drifts from the code fails the
// build; they never run.
#include "Engine/Styles/StyleSheet.h"

namespace mirel::examples {

// Engine/Styles/StyleSheet.h
void StyleSheetExample(tm::StyleSheet* sheet) {
    sheet->m_Colors["Accent"] = tm::Color::FromRGBA(0xFF, 0x80, 0x00, 0xFF);
    tm::Color accent;
    if (sheet->FindColor("Accent", accent)) {
        // accent is the sheet's colour
    }
}

}  // namespace mirel::examples
