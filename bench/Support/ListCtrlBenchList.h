#pragma once
// A list control for list-strategy benchmarks: a tm::DefaultApplication over
// the recording renderer (640 x 360), the list read from a scene, started and
// given `count` items of type "item" whose "Id" is the prefix and the number.
//
//     bench::BenchList posters(SceneXml(), 300, "film-");
//     posters.list->SetContent(posters.items, "", 150);
//
// Needs the test kit's include folder (tests/). Main thread only.

#include "Core/Referenced.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/ElementsArray.h"
#include "Engine/App/DefaultApplication.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/App/Resolution.h"
#include "Engine/Lists/GuiListCtrl.h"
#include "SceneGraph/Group.h"
#include "TestSupport/RecordingRenderer.h"
#include "TestSupport/SceneXml.h"
#include "TestSupport/VirtualTime.h"

#include <string>

namespace mirel::bench {

struct BenchList {
    // `xml` is a scene whose root group holds the list.
    BenchList(const std::string& xml, int count, const std::string& idPrefix) {
        resolution.LogicalSize = {640, 360};
        app = tm::shared_ptr<tm::DefaultApplication>(new tm::DefaultApplication(
            tm::shared_ptr<tm::Renderer>(new RecordingRenderer(false)), 640, 360, time.timers, resolution));
        tm::EngineObjectsFactory factory;
        tm::ReadXml(xml, "Scene", scene, factory);
        for (const tm::shared_ptr<tm::BaseSGElement>& child : static_cast<tm::Group&>(*scene.root).m_Children)
            if (auto* found = dynamic_cast<tm::ListCtrl*>(child.get())) list = tm::shared_ptr<tm::ListCtrl>(found);
        list->Start(nullptr);
        items = tm::data_provider::ElementsArray::Create();
        for (int i = 0; i < count; ++i) {
            auto item = tm::make_shared<tm::data_provider::AbsoluteDataProvider>(tm::TDesC8("item"));
            const std::string id = idPrefix + std::to_string(i);
            item->m_Values[tm::CStringA("Id")] =
                tm::variant(tm::CStringA(tm::TDesC8(id.c_str(), int32_t(id.size()))));
            items->m_Elements.push_back(item);
        }
    }

    VirtualTime time;
    tm::Resolution resolution;
    tm::shared_ptr<tm::DefaultApplication> app;
    tm::SceneRoot scene;
    tm::shared_ptr<tm::ListCtrl> list;
    tm::shared_ptr<tm::data_provider::ElementsArray> items;
};

}  // namespace mirel::bench
