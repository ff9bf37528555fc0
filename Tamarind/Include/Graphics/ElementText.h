#pragma once
// Sets the text of a label or rich text found by name path (tm::FindElementByName).
//
//     tm::SetElementText(scene, "header:title", tm::CString(u"News"));  // false: no such text element
//
// Main thread only.

#include "Core/Referenced.h"
#include "Core/String.h"

namespace mirel::tm {

class BaseSGElement;

// A label takes the text (shared, not copied); a rich text takes it through
// its own SetText. False, nothing changed, for any other element or none.
bool SetElementText(shared_ptr<BaseSGElement> root, const TDesC8& path, const CString& text);

}  // namespace mirel::tm
