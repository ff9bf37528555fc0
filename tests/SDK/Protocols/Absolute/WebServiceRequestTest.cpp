// Request templates: loading the two files, the registry lookup with
// arguments, forming a template's request and page, and the template
// description as the XML reader and writer see it.

#include "Core/Exception.h"
#include "DataProvider/DataProviderCache.h"
#include "Periphery/ErrorReasonProvider.h"
#include "Protocols/Absolute/AbsoluteWebService.h"
#include "Protocols/Absolute/WebServiceRequestProvider.h"
#include "Serialization/StdContainers.h"
#include "Serialization/XmlReader.h"
#include "Serialization/XmlWriter.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/RequestOutcome.h"
#include "TestSupport/TemplateKit.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace mirel {
namespace {

using Arguments = std::map<std::string, std::vector<std::string>>;
using orb::WebServiceRequestFutureProvider;
using orb::WebServiceRequestPageProvider;
using orb::WebServiceRequestProvider;

// The unnamed namespace keeps this helper local, so a function of the same name in another test
// source does not clash.
std::string Str(const tm::TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Gives null for an empty pointer or another class, so check it before use where that can happen.
// The result is borrowed and lives only as long as the shared pointer passed in.
WebServiceRequestProvider* AsTemplate(const tm::shared_ptr<tm::SceneDataProvider>& provider) {
    return dynamic_cast<WebServiceRequestProvider*>(provider.get());
}

// ---- Loading ----

TEST(TemplateLoadingTest, ProductFileFirstAndEitherFileMayBeMissing) {
    // "Folder" is no request element: it must be skipped without stopping the read, as "Movies"
    // after it still has to load.
    const char* generic = R"(<Requests>
        <WebServiceRequest Name="Channels" RequestId="v1/generic.json" MessageType="get"/>
        <Folder Name="NoTemplate"/>
        <WebServiceRequestPage Name="Movies" RequestId="v1/movies.json" MessageType="get"/>
    </Requests>)";
    const char* product = R"(<Requests><WebServiceRequest Name="Channels" RequestId="v1/product.json"/></Requests>)";
    // A name found in both files stays in the registry twice. The product file comes first and a
    // lookup takes the first match, so "Channels" leads to v1/product.json while the generic entry
    // is merely shadowed. A root other than "Requests" yields no templates.
    const struct {
        const char* generic;
        const char* product;
        std::vector<std::string> names;  // templates in registry order
        const char* channelsPath;        // the path of the "Channels" lookup; null: none
        const char* warning;
    } rows[] = {
        {generic, product, {"Channels", "Channels", "Movies"}, "v1/product.json", nullptr},
        {generic, "", {"Channels", "Movies"}, "v1/generic.json",
         "W: AbsoluteWebService cannot be loaded: halden_requests_product.xml"},
        {"", product, {"Channels"}, "v1/product.json", "W: AbsoluteWebService cannot be loaded: halden_requests.xml"},
        {"<Other/>", "", {}, nullptr, nullptr},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.channelsPath ? row.channelsPath : "none");
        // Made before the kit starts, since warnings about files are logged while the templates
        // load.
        LogCapture log;
        TemplateKit t;
        t.Start(row.generic, row.product);
        std::vector<std::string> names;
        for (const auto& item : t.Registry().GetTemplates()) names.push_back(Str(item->m_Name));
        EXPECT_EQ(names, row.names);
        const auto channels = t.Registry().GetRequest("Channels");
        EXPECT_EQ(bool(channels), row.channelsPath != nullptr);
        // The last row has no "Channels", so there is no provider to look into.
        if (channels) {
            EXPECT_EQ(Str(AsTemplate(channels)->m_RequestId), row.channelsPath);
        }
        EXPECT_FALSE(t.Registry().GetRequest("NoTemplate"));
        if (row.warning) {
            EXPECT_TRUE(log.Contains(row.warning)) << log.Text();
        }
    }
}

TEST(TemplateLoadingTest, ElementNameGivesTheProviderClass) {
    TemplateKit t;
    t.Start(R"(<Requests><WebServiceRequest Name="One"/><WebServiceRequestPage Name="Page"/></Requests>)");
    const auto& templates = t.Registry().GetTemplates();
    // An ASSERT, because the lines below index both entries.
    ASSERT_EQ(templates.size(), 2u);
    EXPECT_TRUE(dynamic_cast<WebServiceRequestFutureProvider*>(templates[0].get()));
    EXPECT_TRUE(dynamic_cast<WebServiceRequestPageProvider*>(templates[1].get()));
    // Bound to the service that loaded them; a lookup gives a clone of the same class.
    EXPECT_EQ(AsTemplate(templates[0])->GetWebService(), static_cast<orb::IWebService*>(t.service.get()));
    const auto page = t.Registry().GetRequest("Page");
    EXPECT_NE(page.get(), templates[1].get());
    EXPECT_TRUE(dynamic_cast<WebServiceRequestPageProvider*>(page.get()));
}

// The generic file breaks off inside a tag while the product file is whole. The service catches
// the parser's exception, logs it and goes on with the other file, so one broken file does not
// cost all templates.
TEST(TemplateLoadingTest, MalformedFileThrowsFromLoadAndIsLeftOutByTheService) {
    LogCapture log;
    TemplateKit t;
    t.Start("<Requests><WebServiceRequest Name=", R"(<Requests><WebServiceRequest Name="Kept"/></Requests>)");
    EXPECT_TRUE(t.Registry().GetRequest("Kept"));
    EXPECT_TRUE(log.ContainsText("E: HaldenService::LoadRequestTemplates: halden_requests.xml left out: "
                                 "TMCHECKM: XmlParsing error: "))
        << log.Text();
    // Loading the same file directly on the registry lets the exception through; catching it is
    // the job of the caller, as the service does.
    EXPECT_THROW(t.Registry().Load("halden_requests.xml", *t.kit.resources), tm::Exception);
}

// A reload swaps the whole registry, cache included, instead of editing it. References taken from
// the old one must not be used afterwards, but providers already handed out live on by themselves.
TEST(TemplateLoadingTest, ReloadMakesANewRegistryAndHandedOutProvidersKeepWorking) {
    TemplateKit t;
    t.Start(R"(<Requests><WebServiceRequest Name="Cached" RequestId="v1/c.json" MessageType="get">
                 <CacheParameters LiveTime="60"/></WebServiceRequest></Requests>)");
    // Kept for its address alone and not dereferenced after the reload.
    const orb::AbsoluteWebService* before = &t.Registry();
    EventRecorder events(t.Registry().GetRequest("Cached"));
    // The template has CacheParameters, so the provider looked up here is held in the registry's
    // cache.
    EXPECT_EQ(t.Registry().GetCache().GetSize(), 1u);

    t.kit.skins.Write("halden_requests.xml", R"(<Requests><WebServiceRequest Name="New"/></Requests>)");
    t.service->ReloadRequestTemplates();
    EXPECT_NE(&t.Registry(), before);
    // The cache belongs to the registry, so the new one starts empty.
    EXPECT_EQ(t.Registry().GetCache().GetSize(), 0u);
    EXPECT_FALSE(t.Registry().GetRequest("Cached"));
    EXPECT_TRUE(t.Registry().GetRequest("New"));

    // Answers the request sent before the reload. Its provider is in neither the new registry nor
    // the new cache, yet its subscriber still hears the answer.
    t.kit.network->Answer(200, R"({"data":[]})");
    EXPECT_EQ(events.loaded, 1);
}

// ---- Lookup ----

TEST(TemplateLookupTest, ArgumentTextChangesOnlyTheClone) {
    TemplateKit t;
    t.Start(R"(<Requests><WebServiceRequest Name="Movies" ResponseType="movies" IteratorName="data">
                 <Native><Parameter Name="limit" Value="10"/></Native>
               </WebServiceRequest></Requests>)");
    // Colons outside parentheses split the text into parts, and a part in parentheses is one name
    // with its value. So (limit:20) replaces 10 by 20, and (add_parameter:(genre:7)) appends a
    // parameter. In (a:(b:c)) the value keeps its own parentheses: "(b:c)". In the third row
    // "response_type" stands alone and sets an empty value, hence the "".
    const struct {
        const char* text;
        const char* responseType;
        const char* iteratorName;
        Arguments parameters;  // name to values, in order
    } rows[] = {
        {"Movies", "movies", "data", {{"limit", {"10"}}}},
        {"Movies:(response_type:series)", "series", "data", {{"limit", {"10"}}}},
        // Without parentheses "series" is a part of its own: a SetParam that finds nothing.
        {"Movies:response_type:series", "", "data", {{"limit", {"10"}}}},
        {"Movies:(response_type:series):(add_parameter:(genre:7)):(limit:20)", "series", "data",
         {{"limit", {"20"}}, {"genre", {"7"}}}},
        {"Movies:(iterator_name:items):(add_parameter:(a:(b:c)))", "movies", "items",
         {{"limit", {"10"}}, {"a", {"(b:c)"}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        const auto clone = t.Registry().GetRequest(row.text);
        ASSERT_TRUE(AsTemplate(clone));
        EXPECT_EQ(Str(AsTemplate(clone)->m_ResponseType), row.responseType);
        EXPECT_EQ(Str(AsTemplate(clone)->m_IteratorName), row.iteratorName);
        Arguments parameters;
        // Gathers values by name, so a parameter added twice would show up as two values and not
        // overwrite the first.
        for (const auto& parameter : AsTemplate(clone)->m_Parameters)
            parameters[Str(parameter->Name)].push_back(Str(parameter->Value));
        EXPECT_EQ(parameters, row.parameters);
    }
    // All rows worked on clones: the stored template still has its type, its single parameter and
    // the value 10.
    const auto* movies = AsTemplate(t.Registry().GetTemplates()[0]);
    EXPECT_EQ(Str(movies->m_ResponseType), "movies");
    ASSERT_EQ(movies->m_Parameters.size(), 1u);
    EXPECT_EQ(Str(movies->m_Parameters[0]->Value), "10");
    // A lookup needs the whole name in the same case; neither a prefix nor other case matches.
    EXPECT_FALSE(t.Registry().GetRequest("Mov"));
    EXPECT_FALSE(t.Registry().GetRequest("movies"));
}

// ---- Sending ----

TEST(TemplateRequestTest, ParametersBecomePathAndArguments) {
    TemplateKit t;
    // Read by the expression in "!genre" when the request is formed: 15 * 2 gives the 30 expected
    // below.
    t.kit.application->source->ints["PageSize"] = 15;
    // The delimiter "xml" is needed because the text contains a closing parenthesis followed by a
    // quote, as in GetInt and GetStringId values, which would end a plain raw string early.
    t.Start(R"xml(<Requests>
        <WebServiceRequest Name="Plain" RequestId="v1/channels/{cid}.json" MessageType="get">
          <Native><Parameter Name="placeholder:{cid}" Value="42"/></Native>
        </WebServiceRequest>
        <WebServiceRequest Name="Forms" RequestId="v1/{cid}/x/{cid}.json" MessageType="get">
          <Native>
            <Parameter Name="placeholder:{cid}" Value="4 2/?x"/>
            <Parameter Name="!query" Value=""/>
            <Parameter Name="empty" Value=""/>
            <Parameter Name="!genre" Value="?GetInt('PageSize') * 2"/>
            <Parameter Name="genre" Value="7"/>
            <Parameter Name="plain" Value="GetInt('PageSize') * 2"/>
            <Parameter Name="!missing" Value="?GetStringId('Missing')"/>
            <Parameter Name="tag" Value="a"/>
            <Parameter Name="tag" Value="b"/>
          </Native>
        </WebServiceRequest>
    </Requests>)xml");
    // A "placeholder:" parameter replaces each occurrence in the path and is not sent as an
    // argument. A leading "!" is cut from the name and drops the parameter when its value is
    // empty, so "query" and "missing" vanish while "empty" is sent with no value. A leading "?"
    // has the value evaluated; without it, "plain" goes out literally. "!genre" and "genre" end
    // under one name, giving 30 and 7 in template order.
    const struct {
        const char* name;
        const char* path;
        Arguments arguments;
    } rows[] = {
        {"Plain", "v1/channels/42.json", {}},
        // Placeholder values are escaped, never evaluated.
        {"Forms", "v1/4%202%2F%3Fx/x/4%202%2F%3Fx.json",
         {{"empty", {""}}, {"genre", {"30", "7"}}, {"plain", {"GetInt('PageSize') * 2"}}, {"tag", {"a", "b"}}}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EventRecorder events(t.Registry().GetRequest(row.name));
        EXPECT_EQ(t.Sent().method, "GET");
        EXPECT_EQ(t.Path(), row.path);
        EXPECT_EQ(t.Arguments(), row.arguments);
        // Neither template sets AuthRequired, so both send the token by default.
        EXPECT_NE(t.Sent().url.find("access_token=tok"), std::string::npos);
    }
}

TEST(TemplateRequestTest, VerbSelectsTheOptionsAndAnUnknownVerbFails) {
    TemplateKit t;
    orb::HaldenService& service = t.Start("");
    // One list serves every call below, both those that send and those that are refused.
    const orb::IWebService::Parameters parameters{tm::make_shared<orb::IWebService::Parameter>("name", "x y")};
    // The lower-case verb picks the method. "post" has to stay last, because the body check after
    // the loop reads the most recent request.
    const struct {
        const char* verb;
        const char* method;
    } rows[] = {{"get", "GET"}, {"put", "PUT"}, {"patch", "PATCH"}, {"delete", "DELETE"}, {"post", "POST"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.verb);
        RequestOutcome outcome;
        const auto handle = service.Request("v1/x", row.verb, "", parameters, nullptr, outcome.Failure(), true);
        EXPECT_TRUE(handle);
        EXPECT_EQ(t.Sent().method, row.method);
        EXPECT_EQ(t.Arguments(), (Arguments{{"name", {"x y"}}}));
        // Nothing has been answered, so no outcome may have been reported yet.
        EXPECT_EQ(outcome.Calls(), 0);
    }
    // Looks at the "post" request from the last row: its parameters travel in the body, with the
    // space escaped as %20.
    EXPECT_NE(t.Sent().body.find("name=x%20y"), std::string::npos);

    // Verbs are matched with case, so "GET" is as unknown as "head" or an empty one.
    for (const char* verb : {"GET", "", "head"}) {
        SCOPED_TRACE(verb);
        LogCapture log;
        RequestOutcome outcome;
        const size_t sent = t.kit.network->sent.size();
        // The refusal is reported through the failure function before Request returns, and the
        // handle is empty. A caller must be ready for that callback while it is still inside the
        // call.
        EXPECT_FALSE(service.Request("v1/x", verb, "", parameters, nullptr, outcome.Failure(), true));
        EXPECT_EQ(t.kit.network->sent.size(), sent);
        EXPECT_EQ(outcome.failures, 1);
        EXPECT_EQ(outcome.ErrorText(), "Unknown message type");
        // The code is -1 because no HTTP status exists: the request never left.
        EXPECT_EQ(outcome.error.code, -1);
        EXPECT_TRUE(log.Contains(std::string("W: HaldenService::Request: Unknown message type: ") + verb))
            << log.Text();
    }
}

// The page's own numbers win over page parameters in the caller's list, however often these occur.
// Two limits and one offset go in, and one of each comes out, so the server never sees conflicting
// values.
TEST(TemplateRequestTest, PageSetsExactlyOneLimitAndOffset) {
    TemplateKit t;
    orb::HaldenService& service = t.Start("");
    const orb::IWebService::Parameters parameters{
        tm::make_shared<orb::IWebService::Parameter>("page[limit]", "5"),
        tm::make_shared<orb::IWebService::Parameter>("page[limit]", "6"),
        tm::make_shared<orb::IWebService::Parameter>("page[offset]", "1"),
        tm::make_shared<orb::IWebService::Parameter>("genre", "7")};
    // The offset comes first, then the limit: 40 becomes page[offset] and 20 becomes page[limit].
    // Other parameters such as genre pass through unchanged.
    const auto handle = service.RequestPage(40, 20, "v1/movies.json", "get", "", parameters, nullptr, nullptr, true);
    EXPECT_TRUE(handle);
    EXPECT_EQ(t.Path(), "v1/movies.json");
    EXPECT_EQ(t.Arguments(), (Arguments{{"genre", {"7"}}, {"page[limit]", {"20"}}, {"page[offset]", {"40"}}}));
}

TEST(TemplateRequestTest, AuthRequiredDecidesTheToken) {
    TemplateKit t;
    t.Start(R"(<Requests><WebServiceRequest Name="Open" RequestId="v1/open" MessageType="get" AuthRequired="0"/>
               <WebServiceRequest Name="Closed" RequestId="v1/closed" MessageType="get"/></Requests>)");
    EventRecorder open(t.Registry().GetRequest("Open"));
    // Sent() gives the latest request, so "Open" has to be checked before "Closed" subscribes.
    EXPECT_EQ(t.Sent().url.find("access_token"), std::string::npos);
    EventRecorder closed(t.Registry().GetRequest("Closed"));
    EXPECT_NE(t.Sent().url.find("access_token=tok"), std::string::npos);
}

TEST(TemplateRequestTest, RunRequestSubscribesBothFunctions) {
    TemplateKit t;
    t.Start(R"(<Requests><WebServiceRequest Name="Run" RequestId="v1/run" MessageType="get"/></Requests>)");
    int successes = 0;
    int failures = 0;
    // Keeps the last error provider so that its content can be read after the callback has
    // returned.
    tm::shared_ptr<tm::SceneDataProvider> failure;
    const auto onSuccess = tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
        [&](tm::shared_ptr<tm::SceneDataProvider>) { ++successes; });
    const auto onFailure = tm::MakeStaticFunction<void, tm::shared_ptr<tm::SceneDataProvider>>(
        [&](tm::shared_ptr<tm::SceneDataProvider> error) {
            ++failures;
            failure = error;
        });
    // No such template: no handle, and both functions hear of it at once with nothing.
    EXPECT_FALSE(t.Registry().RunRequest("Missing", onSuccess, onFailure));
    // The success function is called even though there is no template, so it must cope with an
    // empty provider and not take the call as proof of an answer.
    EXPECT_EQ(successes, 1);
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(failure);
    // Clears the calls caused by the missing template; the checks below count from zero.
    successes = failures = 0;

    auto handle = t.Registry().RunRequest("Run", onSuccess, onFailure);
    ASSERT_TRUE(handle);
    t.kit.network->Answer(200, R"({"data":[]})");
    EXPECT_EQ(successes, 1);

    handle = t.Registry().RunRequest("Run", onSuccess, onFailure);
    t.kit.network->Answer(404);
    EXPECT_EQ(failures, 1);
    const tm::ErrorReason reason = orb::ErrorReasonFromProvider(failure);
    // No body is given for this 404, so the reason falls back to a general text, with the status
    // as its code.
    EXPECT_EQ(RequestOutcome::Utf8(reason.error), "HTTP error");
    EXPECT_EQ(reason.code, 404);

    // Without a failure function the success function hears both.
    handle = t.Registry().RunRequest("Run", onSuccess, nullptr);
    t.kit.network->Answer(404);
    // The count was 1 after the answer with 200 and stayed there for the 404 that had a failure
    // function. This 404 raises it to 2, so a caller passing no failure function has to tell
    // errors from answers itself.
    EXPECT_EQ(successes, 2);
}

// Only the error text and the code are carried over. The second message is lost on the way, so
// code that needs it must read it from the provider.
TEST(ErrorReasonFromProviderTest, ErrorAndCodeOnly) {
    tm::ErrorReason full;
    full.error = tm::CString::FromUtf8("boom");
    full.errorMessage = tm::CString::FromUtf8("second");
    full.code = 503;
    const tm::ErrorReason read = orb::ErrorReasonFromProvider(tm::make_shared<tm::ErrorReasonProvider>(full));
    EXPECT_EQ(RequestOutcome::Utf8(read.error), "boom");
    EXPECT_TRUE(read.errorMessage.IsEmpty());
    EXPECT_EQ(read.code, 503);
    // An empty pointer and a provider holding no error both give an empty reason with code 0. The
    // pointers are converted explicitly because the braced list needs a single element type.
    for (const auto& provider : {tm::shared_ptr<tm::SceneDataProvider>(),
                                 tm::shared_ptr<tm::SceneDataProvider>(tm::make_shared<WebServiceRequestProvider>())}) {
        const tm::ErrorReason empty = orb::ErrorReasonFromProvider(provider);
        EXPECT_TRUE(empty.error.IsEmpty());
        EXPECT_EQ(empty.code, 0);
    }
}

// ---- Description ----

// The template read from `xml` (its root element) as the registry reads it.
tm::shared_ptr<tm::SceneDataProvider> ReadTemplate(const std::string& xml) {
    // The factory gets no web service, so the templates read here are bound to none; that is
    // enough to check their description.
    orb::WebServiceObjectsFactory factory(nullptr);
    tm::XmlReaderBase reader(tm::TDesC8(xml.c_str()), factory);
    tinyxml2::XMLElement* root = reader.FindFirstElement("Requests");
    std::vector<tm::shared_ptr<tm::SceneDataProvider>> read;
    tm::private_xml_reader::Cursor<tm::private_xml_reader::DefaultConvertStrategy> cursor(reader, root);
    // The container wraps the vector, so what the cursor reads ends up in "read".
    tm::ISerializator::StdObjectsContainer<std::vector<tm::shared_ptr<tm::SceneDataProvider>>> items(read);
    // The flag makes each element's tag choose the class to create, which is how
    // WebServiceRequestPage becomes a page provider.
    cursor.ProcessArray(tm::MakeDescriptor(tm::TDesC8(), tm::MemberFlags::ItemClassFromTag), items);
    // Only the first template is returned, and null when the root holds none.
    return read.empty() ? nullptr : read[0];
}

// Serialises the provider under a root named "T", so the tag it was read from does not appear in
// the result. The deferred parts are written before Print, which returns the text as it stands at
// that moment.
std::string Write(WebServiceRequestProvider& provider) {
    tm::XmlWriter writer;
    tm::XmlWriter::Cursor cursor(writer, writer.AddRootElement("T"));
    provider.Serialize(cursor);
    writer.WriteDeferred(cursor, nullptr);
    return Str(writer.Print());
}

// An absent attribute must leave the member as its constructor set it, not blank it. The second
// text adds an empty "Native", which must give an empty parameter list just as a missing one does.
TEST(TemplateDescriptionTest, MissingAttributesKeepTheDefaults) {
    for (const char* xml : {"<Requests><WebServiceRequest/></Requests>",
                            "<Requests><WebServiceRequestPage><Native/></WebServiceRequestPage></Requests>"}) {
        SCOPED_TRACE(xml);
        const auto provider = ReadTemplate(xml);
        auto* read = AsTemplate(provider);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->m_MaxCount, -1);
        EXPECT_EQ(read->m_AuthRequired, 1);
        EXPECT_TRUE(read->m_Name.IsEmpty());
        EXPECT_TRUE(read->m_RequestId.IsEmpty());
        EXPECT_TRUE(read->m_ComparatorId.IsEmpty());
        EXPECT_FALSE(read->m_CacheParameters);
        EXPECT_TRUE(read->m_Parameters.empty());
        EXPECT_TRUE(read->m_Uniforms.empty());
        // Only the page class has a TotalId, and its default is a real id, not an empty text.
        if (auto* page = dynamic_cast<WebServiceRequestPageProvider*>(read)) {
            EXPECT_EQ(Str(page->m_TotalId), "Total");
        }
    }
}

TEST(TemplateDescriptionTest, EveryMemberReadAndWrittenInOrder) {
    const auto provider = ReadTemplate(R"(<Requests>
        <WebServiceRequestPage Name="P" TotalId="meta:pagination:total" WebServiceId="ws" RequestId="v1/p.json"
            MessageType="get" ResponseType="movies" IteratorName="data" MaxCount="50" AuthRequired="0"
            ComparatorId="id">
          <CacheParameters LiveTime="60"/>
          <Native><Parameter Name="genre" Value="7"/><Uniform Name="inner" Dst="genre"/></Native>
          <Uniform Name="limit" Value="20" Dst="page_size" Format="%d"/>
        </WebServiceRequestPage></Requests>)");
    auto* page = dynamic_cast<WebServiceRequestPageProvider*>(provider.get());
    ASSERT_TRUE(page);
    EXPECT_EQ(Str(page->m_TotalId), "meta:pagination:total");
    EXPECT_EQ(Str(page->m_WebServiceId), "ws");
    EXPECT_EQ(page->m_MaxCount, 50);
    EXPECT_EQ(page->m_AuthRequired, 0);
    // An ASSERT, since the pointer stays null when the element is absent and is used on the next
    // line.
    ASSERT_TRUE(page->m_CacheParameters);
    EXPECT_EQ(page->m_CacheParameters->m_LiveTime, 60);
    ASSERT_EQ(page->m_Parameters.size(), 1u);
    // A "Uniform" inside "Native" is no uniform.
    ASSERT_EQ(page->m_Uniforms.size(), 1u);
    EXPECT_EQ(Str(page->m_Uniforms[0]->Format), "%d");

    // The comparison is on the exact text, so changing the order of members in Serialize breaks
    // it. The page's TotalId comes before the shared members and Name comes last. Each ArraySize
    // counts the entries of its own list: the one on the root is for the uniforms, the one on
    // "Native" for the parameters. The uniform inside "Native" was not read, so it isn't written
    // back.
    EXPECT_EQ(Write(*page),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<T TotalId=\"meta:pagination:total\" WebServiceId=\"ws\" RequestId=\"v1/p.json\" MessageType=\"get\" "
              "ResponseType=\"movies\" IteratorName=\"data\" MaxCount=\"50\" AuthRequired=\"0\" ComparatorId=\"id\" "
              "ArraySize=\"1\" Name=\"P\">\n"
              "    <CacheParameters LiveTime=\"60\"/>\n"
              "    <Native ArraySize=\"1\">\n"
              "        <Parameter Name=\"genre\" Value=\"7\"/>\n"
              "    </Native>\n"
              "    <Uniform Name=\"limit\" Value=\"20\" Dst=\"page_size\" Format=\"%d\"/>\n"
              "</T>\n");
    // An empty ComparatorId is not written.
    WebServiceRequestProvider plain;
    // Empty lists leave no trace, neither ArraySize nor "Native", and unset CacheParameters are
    // left out too. The other empty attributes are written all the same.
    EXPECT_EQ(Write(plain),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<T WebServiceId=\"\" RequestId=\"\" MessageType=\"\" ResponseType=\"\" IteratorName=\"\" "
              "MaxCount=\"-1\" AuthRequired=\"1\" Name=\"\"/>\n");
}

// Copying duplicates the lists but not the objects they point to, so a change through one provider
// shows in the other. Code that wants to alter a provider by itself must take a clone.
TEST(TemplateDescriptionTest, CopySharesParametersCloneDoesNot) {
    WebServiceRequestFutureProvider original;
    original.AddParameter("genre", "7");
    original.m_Uniforms.push_back(tm::make_shared<WebServiceRequestProvider::UniformParameter>());
    WebServiceRequestFutureProvider copy(original);
    // Goes through the copy, yet the original reads 8 afterwards, because both lists hold the same
    // parameter object.
    copy.SetParam("genre:8");
    EXPECT_EQ(Str(original.m_Parameters[0]->Value), "8");
    EXPECT_EQ(copy.m_Uniforms[0].get(), original.m_Uniforms[0].get());

    // Asking for the item "clone" gives a provider with parameters and uniforms of its own:
    // setting 9 there leaves the original at 8.
    const auto clone = original.GetItem("clone");
    AsTemplate(clone)->SetParam("genre:9");
    EXPECT_EQ(Str(original.m_Parameters[0]->Value), "8");
    EXPECT_NE(AsTemplate(clone)->m_Uniforms[0].get(), original.m_Uniforms[0].get());

    // The page class is checked as well, since its clone must also get parameters of its own:
    // setting 2 on it leaves the page at 1.
    WebServiceRequestPageProvider page;
    page.AddParameter("genre", "1");
    const auto pageClone = page.GetItem("clone");
    AsTemplate(pageClone)->SetParam("genre:2");
    EXPECT_EQ(Str(page.m_Parameters[0]->Value), "1");
}

}  // namespace
}  // namespace mirel
