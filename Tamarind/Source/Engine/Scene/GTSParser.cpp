/*
 * Turns a GTS first child into a "|value>variable|" prefix and puts it in front of a name.
 * GtsPrefix::Read collects attribute views in a PtrsBuffer, builds the text from them and then
 * deletes the GTS element, so the views must not outlive that call. Apply and ApplyToObject use
 * the text only while Present is set, so Read has to run first.
 */
#include "Engine/Scene/GTSParser.h"

#include "Core/Logger.h"
#include "Serialization/NameFinder.h"

#include <cstring>
#include <tinyxml2.h>

namespace mirel::tm {
namespace {

TDesC8 AttributeView(const tinyxml2::XMLElement* element, const char* name) {
    const char* text = element->Attribute(name);
    return text ? TDesC8(text, int32_t(std::strlen(text))) : TDesC8();
}

}  // namespace

bool PtrsBuffer::Push(const TDesC8& variable, const TDesC8& value) {
    if (Count == kCapacity) return false;
    if (variable.IsEmpty()) TMLOG(LogError, "GTS variable not found");
    if (value.IsEmpty()) TMLOG(LogError, "GTS value not found");
    Pairs[Count] = Pair{variable, value};
    // The extra 2 counts the '|' and '>' written for this pair; the closing '|' is added at
    // Reserve. Value "a" with variable "bc" gives 1 + 2 + 2 + 1 = 6, the length of "|a>bc|".
    TotalLength += variable.Length() + value.Length() + 2;
    ++Count;
    return true;
}

void GtsPrefix::Read(tinyxml2::XMLElement* element) {
    Present = false;
    if (!element) return;
    tinyxml2::XMLElement* gts = element->FirstChildElement();
    if (!gts || std::strcmp(gts->Name(), "GTS") != 0) return;

    PtrsBuffer buffer;
    bool dropped = false;
    for (const tinyxml2::XMLElement* pair = gts->FirstChildElement(); pair; pair = pair->NextSiblingElement())
        if (!buffer.Push(AttributeView(pair, "Variable"), AttributeView(pair, "Value"))) dropped = true;
    if (dropped) TMLOG(LogWarning, "GTS: more than ", PtrsBuffer::kCapacity, " bindings, the rest are dropped");

    if (buffer.Count > 0) {
        // Built before the element goes: the pairs are views into it.
        CStringA text;
        text.Reserve(buffer.TotalLength + 1);
        for (int32_t i = 0; i < buffer.Count; ++i) {
            text.Append('|');
            text.Append(buffer.Pairs[i].Value);
            text.Append('>');
            text.Append(buffer.Pairs[i].Variable);
        }
        text.Append('|');
        Text = text;
        Present = true;
    }
    element->DeleteChild(gts);
}

void GtsPrefix::Apply(CStringA& name) const {
    if (!Present) return;
    if (name.IsEmpty()) {
        name = Text;
        return;
    }
    CStringA joined = Text;
    // The prefix ends in '|', so a leading '|' of the name is dropped: "|a>b|" and "|c>d|" join as
    // "|a>b|c>d|".
    joined.Append(name[0] == '|' ? name.Des().Mid(1) : name.Des());
    name = joined;
}

void GtsPrefix::ApplyToObject(Referenced* object) const {
    if (!Present) return;
    auto* serializable = dynamic_cast<ISerializable*>(object);
    if (!serializable) return;
    tm_private::NameFinder finder;
    serializable->Serialize(finder);
    if (finder.m_Name) Apply(*finder.m_Name);
}

}  // namespace mirel::tm
