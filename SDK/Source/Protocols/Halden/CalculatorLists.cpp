// Lists for the skin: filtered, retyped, reversed and without a kind of
// block; the value after the current one; ids joined for a request.

#include "CalculatorFunctionsSupport.h"
#include "Core/TextView.h"
#include "DataProvider/DataSource.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/ProxyProviders.h"
#include "DataProvider/ValueConversions.h"
#include "Protocols/Halden/CalculatorFunctions.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace mirel::orb {

namespace {

using calculator_private::ForEachFrom;
using calculator_private::ForEachItem;
using calculator_private::ListArgument;
using calculator_private::ProviderPtr;
using calculator_private::SetList;
using tm::data_provider::ElementsArray;
using IteratorPtr = tm::shared_ptr<tm::SceneDataIterator>;
using TypedItem = tm::ProxyProviderWithType<ProviderPtr>;

// The provider a list argument of the lenient kind holds; null for any other
// value and for a null provider.
ProviderPtr LenientList(const tm::variant& argument) {
    const ProviderPtr* held = tm::tm_private::HeldValue<ProviderPtr>(argument);
    return held ? *held : nullptr;
}

// One text per position of the list, joined by "," (a position without a
// text leaves an empty place); the empty text for a null list.
template <class F>
tm::CStringA JoinPositions(const IteratorPtr& items, F textAt) {
    tm::CStringA joined;
    if (!items) return joined;
    while (items->IsValid()) {
        tm::CStringA text;
        if (textAt(*items, text) && !text.IsEmpty()) joined += text;
        items->Next();
        if (items->IsValid()) joined += ',';
    }
    return joined;
}

IteratorPtr OwnItems(const ProviderPtr& list) { return list ? list->GetItemsIterator(tm::TDesC8()) : nullptr; }

bool CurrentId(tm::SceneDataIterator& items, tm::CStringA& id) { return items.FindStringId(":id", id); }

}  // namespace

tm::variant& VReverseProvider(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VReverseProvider", number_of_arguments == 1);
    tm::shared_ptr<ElementsArray> reversed = ElementsArray::Create();
    const IteratorPtr items = OwnItems(ListArgument(arguments[0]));
    // Every position counts, empty ones included, so the places stay as they were.
    for (; items && items->IsValid(); items->Next()) reversed->m_Elements.push_back(items->GetItem(tm::TDesC8()));
    std::reverse(reversed->m_Elements.begin(), reversed->m_Elements.end());
    return SetList(result, reversed);
}

tm::variant& VRemoveBlock(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VRemoveBlock", number_of_arguments == 2);
    const ProviderPtr& list = ListArgument(arguments[0]);
    const tm::CStringA& object = tm::variant_cast<tm::CStringA>(arguments[1]);
    tm::shared_ptr<ElementsArray> kept = ElementsArray::Create();
    ForEachItem(list, [&](const ProviderPtr& item) {
        if (item->GetStringId("object") != object) kept->m_Elements.push_back(item);
    });
    return SetList(result, kept);
}

namespace calculator_private {

// The values are "a:b" or "(a:b)"; "()" and "" want nothing.
tm::variant& VFilterIteratorBy(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VFilterIteratorBy", number_of_arguments == 3);
    const ProviderPtr list = LenientList(arguments[0]);
    if (!list) {
        result.Clear();
        return result;
    }
    const tm::CStringA path = arguments[1].ToCStringA();
    const tm::CStringA text = arguments[2].ToCStringA();
    tm::TDesC8 values = text;
    if (values.Length() > 1 && values[0] == '(' && values[values.Length() - 1] == ')')
        values = values.Mid(1, values.Length() - 2);
    std::vector<tm::TDesC8> wanted;
    for (tm::Tokenizer tokens(values, ':'); tokens.Next();) wanted.push_back(tokens.Token());

    tm::shared_ptr<ElementsArray> chosen = ElementsArray::Create();
    ForEachItem(list, [&](const ProviderPtr& item) {
        tm::CStringA value;
        if (!item->FindStringId(path, value)) return;
        if (std::find(wanted.begin(), wanted.end(), value.Des()) != wanted.end()) chosen->m_Elements.push_back(item);
    });
    return SetList(result, chosen);
}

// The item at the path of each position, looked up through the list's
// iterator (":poster" is the current item's "poster").
tm::variant& VGetInnerIteratorByType(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VGetInnerIteratorByType", number_of_arguments == 2);
    const ProviderPtr list = LenientList(arguments[0]);
    if (!list) {
        result.Clear();
        return result;
    }
    const tm::CStringA path = arguments[1].ToCStringA();
    tm::shared_ptr<ElementsArray> inner = ElementsArray::Create();
    const IteratorPtr items = OwnItems(list);
    for (; items && items->IsValid(); items->Next())
        if (ProviderPtr item = items->FindItem(path)) inner->m_Elements.push_back(std::move(item));
    return SetList(result, inner);
}

// Typed items keep their own type; the others are wrapped with the given one.
tm::variant& VSetProviderType(tm::variant& result, tm::weak_ptr<tm::DataSource>, const tm::variant* arguments,
                              int number_of_arguments) {
    ORB_CALC_CHECK("orb::VSetProviderType", number_of_arguments == 2);
    const IteratorPtr items = OwnItems(ListArgument(arguments[0]));
    const tm::CStringA type = arguments[1].ToCStringA();
    tm::shared_ptr<ElementsArray> typed = ElementsArray::Create();
    if (items) typed->m_Elements.reserve(size_t(std::max(items->Size(), 0)));
    ForEachFrom(items, [&](const ProviderPtr& item) {
        if (dynamic_cast<TypedItem*>(item.get()))
            typed->m_Elements.push_back(item);
        else
            typed->m_Elements.push_back(ProviderPtr(new TypedItem(item, type)));
    });
    return SetList(result, typed);
}

// Marks the first item in place, once; the result is the argument itself.
tm::variant& VSetFirstItemType(tm::variant& result, tm::weak_ptr<tm::DataSource>, const tm::variant* arguments,
                               int number_of_arguments) {
    ORB_CALC_CHECK("orb::VSetFirstItemType", number_of_arguments == 1);
    const IteratorPtr items = OwnItems(ListArgument(arguments[0]));
    if (items && items->IsValid()) {
        const ProviderPtr first = items->GetItem(tm::TDesC8());
        if (auto* typed = dynamic_cast<TypedItem*>(first.get()); typed && !typed->m_TypeName.Des().EndsWith(".first"))
            typed->m_TypeName += tm::TDesC8(".first");
    }
    result = arguments[0];
    return result;
}

// The text at the path of the item after the first one whose text is the
// current value; empty when none matches or the match is the last.
tm::variant& VGetNextStringId(tm::variant& result, tm::weak_ptr<tm::DataSource> dataSource,
                              const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VGetNextStringId", number_of_arguments == 3);
    tm::DataSource* context = dataSource.get();
    const IteratorPtr iterator = context ? context->FindItemsIterator(arguments[0].ToCStringA()) : nullptr;
    ORB_CALC_CHECK("orb::VGetNextStringId", iterator);
    const tm::CStringA path = arguments[1].ToCStringA();
    const tm::CStringA current = arguments[2].ToCStringA();
    for (; iterator->IsValid(); iterator->Next()) {
        const ProviderPtr item = iterator->GetItem(tm::TDesC8());
        tm::CStringA text;
        if (item && item->FindStringId(path, text) && text == current) {
            iterator->Next();
            break;
        }
    }
    tm::CStringA next;
    if (iterator->IsValid())
        if (const ProviderPtr item = iterator->GetItem(tm::TDesC8())) item->FindStringId(path, next);
    result = next;
    return result;
}

tm::variant& VGetHaldenContinueWatchIds(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VGetHaldenContinueWatchIds", number_of_arguments == 1);
    result = JoinPositions(OwnItems(ListArgument(arguments[0])), CurrentId);
    return result;
}

// A series without "seasons" gives the empty text.
tm::variant& VGetHaldenSeasonIds(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VGetHaldenSeasonIds", number_of_arguments == 1);
    const ProviderPtr& series = ListArgument(arguments[0]);
    result = JoinPositions(series ? series->FindItemsIterator("seasons") : nullptr, CurrentId);
    return result;
}

tm::variant& VGetAccessAllowedIds(tm::variant& result, const tm::variant* arguments, int number_of_arguments) {
    ORB_CALC_CHECK("orb::VGetAccessAllowedIds", number_of_arguments == 1);
    result = JoinPositions(OwnItems(ListArgument(arguments[0])), [](tm::SceneDataIterator& items, tm::CStringA& id) {
        int32_t allowed = 0;
        items.FindInt(":allowed", allowed);
        return allowed != 0 && items.FindStringId(":resource:id", id);
    });
    return result;
}

}  // namespace calculator_private

}  // namespace mirel::orb
