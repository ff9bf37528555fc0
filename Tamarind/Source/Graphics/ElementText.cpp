/*
 * Sets the text of the element found by a path below the root: a Label has its field assigned, a
 * RichText goes through SetText, and an element that is neither gives false.
 */
#include "Graphics/ElementText.h"

#include "Graphics/Label.h"
#include "Graphics/RichText.h"
#include "SceneGraph/ElementSearch.h"

namespace mirel::tm {

bool SetElementText(shared_ptr<BaseSGElement> root, const TDesC8& path, const CString& text) {
    const shared_ptr<BaseSGElement> element = FindElementByName(root, path);
    if (const shared_ptr<Label> label = SGConvert<Label>(element)) {
        label->m_Text = text;
        return true;
    }
    if (const shared_ptr<RichText> richText = SGConvert<RichText>(element)) {
        richText->SetText(text);
        return true;
    }
    return false;
}

}  // namespace mirel::tm
