/*
 * Holds the settings of the list layouts and hands them out by name. Each provider is filled or
 * written through Serialize, and later asked for single values through typed getters such as
 * GetInt and GetStringId. The getters compare the name with the same keys that Serialize uses, so
 * a key renamed in one place must be renamed in the other. A getter that does not know the name
 * returns false and leaves the caller's value as it was, which lets lookups be chained.
 */
#include "Engine/ListCtrlLayoutProviders.h"

#include <initializer_list>

#include "Serialization/StdContainers.h"

namespace mirel::tm {
namespace {

// For attributes that may be absent: an empty value is not written. Keys such as "Name" use the
// plain attribute flag instead and are written even when empty.
constexpr uint32_t kSkippedWhenEmpty = MemberFlags::Attribute | MemberFlags::SkipEmpty;

// Pairs a key with a pointer to the member behind it. The tables are built anew in each getter
// call, so the pointers are needed only while that call runs.
struct IntKey {
    TDesC8 name;
    const int32_t* value;
};

// Writes the value of the key named exactly `name`; false when none is.
bool AnswerInt(std::initializer_list<IntKey> keys, const TDesC8& name, int32_t& value) {
    // The first matching key wins. Without a match, value stays untouched, so a caller may go on
    // to the next table with the same variable.
    for (const IntKey& key : keys)
        if (key.name == name) {
            value = *key.value;
            return true;
        }
    return false;
}

// The window keys shared by several providers, kept in one place so that they are answered alike.
bool AnswerWindowSize(const ListCtrlWindowSizes& window, const TDesC8& name, int32_t& value) {
    return AnswerInt({{"WindowLength", &window.m_WindowLength},
                      {"MaxWindowLength", &window.m_MaxWindowLength},
                      {"WindowChunk", &window.m_WindowChunk},
                      {"PreloadThreshold", &window.m_PreloadThreshold}},
                     name, value);
}

bool AnswerName(const CStringA& providerName, const TDesC8& name, CStringA& value) {
    if (name != TDesC8("Name")) return false;
    value = providerName;
    return true;
}

}  // namespace

// ---- Grid ----

void ListCtrlGridProvider::Line::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Items", m_Items, MemberFlags::Attribute));
}

const TypeDesc* ListCtrlGridProvider::GetType() const { return TypeOf<ListCtrlGridProvider>(); }

// "Rows" and "Columns" are plain attributes, while the "Row" and "Column" items are child elements
// read into m_RowLines and m_ColumnLines. The two arrays have no name of their own and are told
// apart by the item name alone.
void ListCtrlGridProvider::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("Width", m_Width, MemberFlags::Attribute));
    serializator.Process(MakeMember("Height", m_Height, MemberFlags::Attribute));
    serializator.Process(MakeMember("Columns", m_Columns, MemberFlags::Attribute));
    serializator.Process(MakeMember("Rows", m_Rows, MemberFlags::Attribute));
    ISerializator::StdContainer<std::vector<Line>> rows(m_RowLines);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), 0, "Row"), rows);
    ISerializator::StdContainer<std::vector<Line>> columns(m_ColumnLines);
    serializator.ProcessArray(MakeDescriptor(TDesC8(), 0, "Column"), columns);
    serializator.Process(MakeMember("WindowLength", m_Window.m_WindowLength, kSkippedWhenEmpty));
    serializator.Process(MakeMember("MaxWindowLength", m_Window.m_MaxWindowLength, kSkippedWhenEmpty));
    serializator.Process(MakeMember("WindowChunk", m_Window.m_WindowChunk, kSkippedWhenEmpty));
    serializator.Process(MakeMember("PreloadThreshold", m_Window.m_PreloadThreshold, kSkippedWhenEmpty));
}

// ---- Centric ----

const TypeDesc* ListCtrlCentricProvider::GetType() const { return TypeOf<ListCtrlCentricProvider>(); }

void ListCtrlCentricProvider::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("Offset", m_Offset, kSkippedWhenEmpty));
    serializator.Process(MakeMember("ElementsPerPage", m_ElementsPerPage, kSkippedWhenEmpty));
    // WindowOffset belongs to the provider itself; the other window values live in m_Window, which
    // is why GetInt looks in two tables.
    serializator.Process(MakeMember("WindowOffset", m_WindowOffset, kSkippedWhenEmpty));
    serializator.Process(MakeMember("WindowLength", m_Window.m_WindowLength, kSkippedWhenEmpty));
    serializator.Process(MakeMember("MaxWindowLength", m_Window.m_MaxWindowLength, kSkippedWhenEmpty));
    serializator.Process(MakeMember("WindowChunk", m_Window.m_WindowChunk, kSkippedWhenEmpty));
    serializator.Process(MakeMember("PreloadThreshold", m_Window.m_PreloadThreshold, kSkippedWhenEmpty));
}

bool ListCtrlCentricProvider::GetStringId(const TDesC8& name, CStringA& value) {
    return AnswerName(m_Name, name, value);
}

// The provider's own keys are tried first, and the shared window keys only when none of them
// matched.
bool ListCtrlCentricProvider::GetInt(const TDesC8& name, int32_t& value) {
    return AnswerInt({{"Offset", &m_Offset}, {"ElementsPerPage", &m_ElementsPerPage}, {"WindowOffset", &m_WindowOffset}},
                     name, value) ||
           AnswerWindowSize(m_Window, name, value);
}

// ---- Column ----

const TypeDesc* ListCtrlColumnProvider::GetType() const { return TypeOf<ListCtrlColumnProvider>(); }

// The text form of m_MoveBy for Serialize. A value that is neither constant is written as
// "Unknown", which MoveByFromText reads back as columns.
TDesC8 ListCtrlColumnProvider::MoveByToText(int32_t value) {
    if (value == MoveByRows) return "rows";
    if (value == MoveByColumns) return "columns";
    return "Unknown";
}

// Everything but "rows" counts as columns, an empty or misspelt text included.
int32_t ListCtrlColumnProvider::MoveByFromText(const TDesC8& text) {
    return text == TDesC8("rows") ? MoveByRows : MoveByColumns;
}

void ListCtrlColumnProvider::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeEnumMember("MoveBy", m_MoveBy, &MoveByToText, &MoveByFromText, MemberFlags::Attribute));
    serializator.Process(MakeMember("Rows", m_Rows, kSkippedWhenEmpty));
    serializator.Process(MakeMember("Columns", m_Columns, kSkippedWhenEmpty));
    serializator.Process(MakeMember("ScrollPlayRate", m_ScrollPlayRate, kSkippedWhenEmpty));
    serializator.Process(MakeMember("TransformName", m_TransformName, kSkippedWhenEmpty));
    serializator.Process(MakeMember("LoadingTileName", m_LoadingTileName, kSkippedWhenEmpty));
    serializator.Process(MakeMember("StubBlocks", m_StubBlocks, kSkippedWhenEmpty));
    serializator.Process(MakeMember("FixedBlock", m_FixedBlock, kSkippedWhenEmpty));
    serializator.Process(MakeMember("WindowLength", m_Window.m_WindowLength, kSkippedWhenEmpty));
    serializator.Process(MakeMember("WindowOffset", m_WindowOffset, kSkippedWhenEmpty));
    serializator.Process(MakeMember("MaxWindowLength", m_Window.m_MaxWindowLength, kSkippedWhenEmpty));
    serializator.Process(MakeMember("WindowChunk", m_Window.m_WindowChunk, kSkippedWhenEmpty));
    serializator.Process(MakeMember("PreloadThreshold", m_Window.m_PreloadThreshold, kSkippedWhenEmpty));
    serializator.Process(MakeMember("LoadingItemsCount", m_LoadingItemsCount, kSkippedWhenEmpty));
}

// Three texts can be asked for here: the provider's name, the transform's name and the loading
// tile's name.
bool ListCtrlColumnProvider::GetStringId(const TDesC8& name, CStringA& value) {
    if (AnswerName(m_Name, name, value)) return true;
    if (name == TDesC8("TransformName")) {
        value = m_TransformName;
        return true;
    }
    if (name == TDesC8("LoadingTileName")) {
        value = m_LoadingTileName;
        return true;
    }
    return false;
}

bool ListCtrlColumnProvider::GetInt(const TDesC8& name, int32_t& value) {
    // "MoveCount" is not stored but derived from the direction: with 3 rows and 5 columns, moving
    // by rows gives 3 and moving by columns gives 5. Another m_MoveBy value gives 0, and the call
    // still returns true.
    if (name == TDesC8("MoveCount")) {
        value = m_MoveBy == MoveByRows ? m_Rows : m_MoveBy == MoveByColumns ? m_Columns : 0;
        return true;
    }
    return AnswerInt({{"Rows", &m_Rows},
                      {"Columns", &m_Columns},
                      {"StubBlocks", &m_StubBlocks},
                      {"FixedBlock", &m_FixedBlock},
                      {"WindowOffset", &m_WindowOffset},
                      {"LoadingItemsCount", &m_LoadingItemsCount}},
                     name, value) ||
           AnswerWindowSize(m_Window, name, value);
}

// The play rate is the one float of this provider, so it is answered here and not by GetInt.
bool ListCtrlColumnProvider::GetReal(const TDesC8& name, float& value) {
    if (name != TDesC8("ScrollPlayRate")) return false;
    value = m_ScrollPlayRate;
    return true;
}

// ---- Stretch ----

const TypeDesc* ListCtrlStretchProvider::GetType() const { return TypeOf<ListCtrlStretchProvider>(); }

// This layout keeps no window sizes, so neither Serialize nor GetInt deals with them.
void ListCtrlStretchProvider::Serialize(ISerializator& serializator) {
    serializator.Process(MakeMember("Name", m_Name, MemberFlags::Attribute));
    serializator.Process(MakeMember("TileSize", m_TileSize, kSkippedWhenEmpty));
    serializator.Process(MakeMember("FixedItems", m_FixedItems, kSkippedWhenEmpty));
    serializator.Process(MakeMember("VisibleItems", m_VisibleItems, kSkippedWhenEmpty));
}

// "clone" is the one item this provider answers. It yields a new, separate copy on each call;
// ListCtrl::Clone asks for it so that the cloned list's generator does not share this object with
// the original.
shared_ptr<SceneDataProvider> ListCtrlStretchProvider::GetItem(const TDesC8& name) {
    if (name != TDesC8("clone")) return nullptr;
    return shared_ptr<SceneDataProvider>(new ListCtrlStretchProvider(*this));
}

bool ListCtrlStretchProvider::GetStringId(const TDesC8& name, CStringA& value) {
    return AnswerName(m_Name, name, value);
}

bool ListCtrlStretchProvider::GetInt(const TDesC8& name, int32_t& value) {
    return AnswerInt({{"TileSize", &m_TileSize}, {"FixedItems", &m_FixedItems}, {"VisibleItems", &m_VisibleItems}},
                     name, value);
}

}  // namespace mirel::tm
