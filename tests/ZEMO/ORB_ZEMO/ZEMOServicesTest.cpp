// Services the application object answers to the parts it creates, on its
// test skin: the back-end service as web service and web-service source for
// request providers (against the stand-in back end), its resolution for image
// addresses, and the application's services for the style sheet's scripts.

#include "Core/ServiceProvider.h"
#include "Engine/Scene/GuiScene.h"
#include "ORB_ZEMO/ZEMO.h"
#include "Periphery/NetworkManager.h"
#include "Protocols/Absolute/WebServiceRequestPageWindow.h"
#include "Protocols/Absolute/WebServiceRequestProvider.h"
#include "Protocols/Halden/HaldenService.h"
#include "Protocols/Interfaces/TVService.h"
#include "Protocols/Model/ImageUrl.h"
#include "StandIn/StandInServer.h"
#include "TestSupport/LogFolderEnvironment.h"
#include "TestSupport/NetworkPump.h"
#include "TestSupport/ScratchFolder.h"
#include "TestSupport/StandInBackEnd.h"
#include "TestSupport/ZEMOAppKit.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace mirel::zemo {
namespace {

using tm::shared_ptr;
using zemo_kit::AppKit;
using zemo_kit::Text;

const ::testing::Environment* const g_LogFolder = ::testing::AddGlobalTestEnvironment(new LogFolderEnvironment);

TEST(ZEMOServicesTest, TheBackEndServiceIsTheWebServiceAndItsSourceUntilReset) {
    AppKit kit;
    shared_ptr<ZEMO> app = kit.MakeAndInit();
    // Holding this reference keeps the old service object alive across ResetServices, so its
    // address cannot be reused and the later inequality check is meaningful.
    const shared_ptr<orb::HaldenService> service = app->GetTVService();
    ASSERT_TRUE(service);
    EXPECT_EQ(tm::FindService<orb::IWebService>(app.get()), static_cast<orb::IWebService*>(service.get()));
    auto* source = tm::FindService<orb::IWebServiceSource>(app.get());
    ASSERT_TRUE(source);
    EXPECT_EQ(source->FindWebService("Catalogue"), static_cast<orb::IWebService*>(service.get()));

    // A provider bound before the reset loses its service with the old object.
    shared_ptr<tm::Referenced> object;
    app->GetLoadContext().Factory->Create(object, "WebServiceRequestPage", tm::TypeOf<tm::SceneDataProvider>());
    // The raw pointer borrows from object, which owns the provider and has to stay in scope while
    // page is used.
    auto* page = dynamic_cast<orb::WebServiceRequestPageProvider*>(object.get());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->GetWebService(), static_cast<orb::IWebService*>(service.get()));
    app->ResetServices();
    // Both sides are asked again after the reset, so a lookup that still returned the old pointer
    // would fail here.
    EXPECT_EQ(tm::FindService<orb::IWebService>(app.get()), static_cast<orb::IWebService*>(app->GetTVService().get()));
    EXPECT_NE(app->GetTVService(), service);

    // Without a back end there is neither.
    AppKit none("<Settings ServerProtocol=\"other\"/>");
    shared_ptr<ZEMO> bare = none.MakeAndInit();
    EXPECT_FALSE(tm::FindService<orb::IWebService>(bare.get()));
    EXPECT_FALSE(tm::FindService<orb::IWebServiceSource>(bare.get()));
}

TEST(ZEMOServicesTest, ARequestPageFromTheFactoryFillsItsFirstItemsFromTheStandIn) {
    // Declared before the server, so it is destroyed after it and the folder exists for the
    // server's whole life.
    ScratchFolder cache;
    std::unique_ptr<standin::StandInServer> server;
    ASSERT_TRUE(StartStandIn(server, cache));

    AppKit kit;
    const shared_ptr<tm::CurlManager> manager(new tm::CurlManager());
    // The manager goes into the context before MakeAndInit, and the test keeps its own reference
    // because it has to pump the same manager the application uses.
    kit.context.NetworkManager = manager;
    shared_ptr<ZEMO> app = kit.MakeAndInit();
    ASSERT_TRUE(app->GetTVService());
    // The lambda is how the sign-in waits: it pumps the manager until the outcome has been called
    // at least once.
    ASSERT_TRUE(SignInToStandIn(*server, *app->GetTVService(), [&](const RequestOutcome& outcome) {
        return PumpUntil(*manager, [&] { return outcome.Calls() > 0; });
    }));

    shared_ptr<tm::Referenced> object;
    app->GetLoadContext().Factory->Create(object, "WebServiceRequestPage", tm::TypeOf<tm::SceneDataProvider>());
    auto* page = dynamic_cast<orb::WebServiceRequestPageProvider*>(object.get());
    ASSERT_TRUE(page);
    page->m_RequestId = "v1/movies.json";
    page->m_MessageType = "get";
    page->m_ResponseType = "movies";
    page->m_TotalId = "total";
    const shared_ptr<tm::SceneDataWindow> window = page->CreateDataWindow("0");
    ASSERT_TRUE(window);
    EXPECT_EQ(window->RequestOffset(0), 0);
    // Nothing else drives the network here, so the window can finish loading only while this loop
    // pumps the manager.
    ASSERT_TRUE(PumpUntil(*manager, [&] { return !window->IsLoading(); }));
    EXPECT_GT(window->GetTotalSize(), 0);
    EXPECT_GE(window->GetLoadedRange().second, 0);
    const shared_ptr<tm::SceneDataIterator> items = window->CreateIterator();
    ASSERT_TRUE(items);
    ASSERT_TRUE(items->IsValid());
    const shared_ptr<tm::SceneDataProvider> first = items->GetItem("");
    ASSERT_TRUE(first);
    EXPECT_FALSE(first->GetString("name").IsEmpty());
}

TEST(ZEMOServicesTest, ImageAddressesScaleByTheApplicationsResolution) {
    AppKit kit;
    kit.resolution.LogicalSize = {1280, 720};
    // Two thirds: a width of 300 becomes 200, and a height of 200 becomes 133.33, which the
    // address shows as 133.
    kit.resolution.ScaleFactor = {0.6666667f, 0.6666667f};
    shared_ptr<ZEMO> app = kit.MakeAndInit();
    const auto* resolution = tm::FindService<tm::Resolution>(app.get());
    ASSERT_TRUE(resolution);
    EXPECT_EQ(resolution->LogicalSize.y, 720);
    // FormatImageUrl takes no provider, so this application has to be the process-wide one before
    // the addresses below can follow its resolution.
    ASSERT_EQ(tm::GetApplicationServiceProvider(), static_cast<tm::IServiceProvider*>(app.get()));
    EXPECT_EQ(Text(orb::FormatImageUrl(300, 200, false, "img/{width}x{height}{crop}")), "img/200x133");
    // The crop flag changes only the {crop} placeholder: it becomes "c" when set and vanishes when
    // not, while the size stays the same.
    EXPECT_EQ(Text(orb::FormatImageUrl(300, 200, true, "img/{width}x{height}{crop}")), "img/200x133c");
}

TEST(ZEMOServicesTest, ASheetScriptOfTwoLinesRunsWithTheApplicationsServicesAfterTheLoad) {
    AppKit kit;
    shared_ptr<ZEMO> app = kit.MakeAndInit();
    const tm::Functor store = app->GetFunctor("$css:StoreTwo");
    ASSERT_TRUE(store);
    // Still zero here, which shows that loading the sheet and fetching the functor do not run the
    // script.
    EXPECT_EQ(app->GetInt("$StoredInt:first:0"), 0);
    store();
    EXPECT_EQ(app->GetInt("$StoredInt:first:0"), 1);
    // The two lines store different values under different names, so a script cut off after its
    // first line would fail here.
    EXPECT_EQ(app->GetInt("$StoredInt:second:0"), 2);
}

}  // namespace
}  // namespace mirel::zemo
