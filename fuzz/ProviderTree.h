#pragma once
// The provider tree the expression and provider-path targets run against:
// values of every common kind, lists, maps, an iterator, events and a JSON
// answer. Built afresh for every input, since a lookup such as
// "list:SelfSort:Number" changes it.
//
//     root      AbsoluteDataProvider "root", type "Root": Volume 7, Ratio 2.5,
//               Title "News", Wide, Pos, Tint, Date, and the children below
//     list      ElementsArray of three channels (Number, Id "ch-N", Title, IsHd)
//     menu      a map (Size, Caption, sub) whose "" is the second channel
//     count     Counter of 4; walk: a CounterIterator of 3
//     join      JoinerDataProvider of list and count (it answers an event)
//     changed   an event; act: a functor
//     json      JsonProvider over an object with an array of objects

#include "Core/Functor.h"
#include "Core/Referenced.h"
#include "Core/String.h"
#include "Core/Types.h"
#include "Core/Variant.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/CalculatorService.h"
#include "DataProvider/ElementsArray.h"
#include "DataProvider/Future.h"
#include "DataProvider/JsonProvider.h"
#include "DataProvider/StockProviders.h"
#include "Serialization/Json.h"

#include <cstdint>
#include <string>

namespace mirel::tm::fuzz {

struct ProviderTree {
    shared_ptr<data_provider::AbsoluteDataProvider> root;
    shared_ptr<data_provider::AbsoluteDataProvider> menu;
};

inline shared_ptr<data_provider::AbsoluteDataProvider> MakeMap(const char* name, const char* type) {
    shared_ptr<data_provider::AbsoluteDataProvider> map(new data_provider::AbsoluteDataProvider(type));
    map->m_Name = name;
    return map;
}

inline void Put(data_provider::AbsoluteDataProvider& map, const char* key, variant value) {
    map.m_Values.emplace(CStringA(key), std::move(value));
}

inline variant Child(shared_ptr<SceneDataProvider> provider) { return variant(std::move(provider)); }

inline ProviderTree MakeProviderTree() {
    using namespace data_provider;
    ProviderTree tree;
    tree.root = MakeMap("root", "Root");
    AbsoluteDataProvider& root = *tree.root;
    Put(root, "Volume", variant(int32_t(7)));
    Put(root, "Ratio", variant(2.5f));
    Put(root, "Title", variant(CStringA("News")));
    Put(root, "Wide", variant(CString(u"Wide \u00e9")));
    Put(root, "Pos", variant(TVec2<float>(1.0f, 2.0f)));
    Put(root, "Tint", variant(Color(0x11223344u)));
    Put(root, "Date", variant(CStringA("2024-03-05")));

    shared_ptr<ElementsArray> list = ElementsArray::Create();
    list->m_Name = "list";
    for (int32_t i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        shared_ptr<AbsoluteDataProvider> channel = MakeMap(("channel" + n).c_str(), "Channel");
        Put(*channel, "Number", variant(int32_t(10 - i)));
        Put(*channel, "Id", variant(CStringA(("ch-" + n).c_str())));
        Put(*channel, "Title", variant(CStringA(("Channel " + n).c_str())));
        Put(*channel, "IsHd", variant(int32_t(i % 2)));
        list->m_Elements.push_back(channel);
    }
    Put(root, "list", Child(list));

    tree.menu = MakeMap("menu", "Menu");
    Put(*tree.menu, "Size", variant(int32_t(3)));
    Put(*tree.menu, "Caption", variant(CStringA("Main")));
    Put(*tree.menu, "", Child(list->m_Elements[1]));
    shared_ptr<AbsoluteDataProvider> sub = MakeMap("sub", "Sub");
    Put(*sub, "Depth", variant(int32_t(2)));
    Put(*tree.menu, "sub", Child(sub));
    Put(root, "menu", Child(tree.menu));

    shared_ptr<SceneDataProvider> count(new Counter(4));
    Put(root, "count", Child(count));
    Put(root, "walk", variant(shared_ptr<SceneDataIterator>(new CounterIterator(3))));
    Put(root, "join", Child(shared_ptr<SceneDataProvider>(new JoinerDataProvider({list, count}))));
    Put(root, "changed", variant(make_shared<Future>()));
    Put(root, "act", variant(DoNothingFunctor()));

    static const char kAnswer[] =
        R"({"object":"tv_channel","name":"One","number":5,"hd":true,"rate":1.5,)"
        R"("images":[{"type":"logo","url":"a"},{"type":"poster","url":"b"}],"tags":["x","y"]})";
    shared_ptr<json::JsonParser> parser(new json::JsonParser());
    if (parser->Parse(TDesC8(kAnswer, int32_t(sizeof kAnswer - 1))))
        Put(root, "json", Child(shared_ptr<SceneDataProvider>(new JsonProvider(parser->GetRoot()))));
    return tree;
}

// The calculator service with the built-in functions, made once.
inline const shared_ptr<CalculatorService>& FuzzCalculator() {
    static const shared_ptr<CalculatorService> service = [] {
        shared_ptr<CalculatorService> made(new CalculatorService());
        made->RegisterBuiltins();
        return made;
    }();
    return service;
}

}  // namespace mirel::tm::fuzz
