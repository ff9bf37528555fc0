// The "Configuration" elements of a scene file: how their children become
// statements, what is logged and skipped, and which configurations a load runs.

#include "Core/Exception.h"
#include "Core/Functor.h"
#include "DataProvider/SceneDataProvider.h"
#include "Engine/App/ObjectFactory.h"
#include "Engine/App/Resolution.h"
#include "Engine/Scene/GuiScene.h"
#include "SceneGraph/Group.h"
#include "SceneGraph/Script.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/SceneLoadKit.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

// Runs short scene files through GuiScene and checks the scripts, log lines and functor calls that
// come of them. Load writes the file into the scratch folder and loads it with the fixture's
// context. Statements then turns the scripts in m_Configurations back into text, so a test
// compares them with one list of strings. The configurations that a load runs are seen from the
// other side, through the functor names that the data chain gathers in called. The fixture keeps
// one scene and one chain for the whole test, so a second load starts from what the first one
// left.
std::string Text(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

class SceneConfigurationsTest : public ::testing::Test {
protected:
    // The context refers to its helpers by weak or plain pointers, so the fixture's members have
    // to stay alive during a load. values holds the chain that Sources refers to weakly.
    SceneConfigurationsTest() : values(make_shared<SceneValues>()) {
        context.Sources = weak_ptr<DataSource>(values.get());
        context.Files = folder.Filter();
        context.Factory = &factory;
        context.Services = &services;
    }

    // Loads a scene whose root group "R" holds the groups "A" and "B", then the given configurations.
    bool Load(const std::string& configurations) {
        // A further Load in the same test overwrites s.xml and loads into the same scene object.
        // The groups are there so that Modify elements have names to find.
        folder.Write("s.xml", "<Scene><Group Name=\"R\"><Group Name=\"A\"/><Group Name=\"B\"/></Group>" +
                                  configurations + "</Scene>");
        return scene.Load("s.xml", context, false);
    }

    // The statements of the configuration of that name as "element.variable=value" or "call".
    std::vector<std::string> Statements(const char* name) const {
        // Statements of all scripts with that name go into one list in script order. An unknown
        // name gives an empty list, not an error.
        std::vector<std::string> texts;
        for (const shared_ptr<scripts::Script>& script : scene.m_Configurations) {
            if (script->m_Name != CStringA(name)) continue;
            for (const auto& statement : script->m_Statements) {
                if (auto* modify = dynamic_cast<scripts::Modify*>(statement.get())) {
                    // The statement refers to its element weakly, so the lock can come back empty;
                    // "?" then stands in for the element's name.
                    const shared_ptr<BaseSGElement> element = modify->m_ElementRef.lock();
                    texts.push_back((element ? Text(element->m_Name) : "?") + "." + Text(modify->m_Variable) + "=" +
                                    Text(modify->m_Value));
                } else if (auto* call = dynamic_cast<scripts::Call*>(statement.get())) {
                    // "call?" marks a call whose functor was not resolved, so such a statement
                    // fails the comparison instead of passing as "call".
                    texts.push_back(call->m_StaticFunctor ? "call" : "call?");
                }
            }
        }
        return texts;
    }

    ScratchFolder folder;
    LoadServices services;
    shared_ptr<SceneValues> values;
    EngineObjectsFactory factory;
    SceneLoadContext context;
    GuiScene scene;
};

using Texts = std::vector<std::string>;

TEST_F(SceneConfigurationsTest, ModifyFormsBecomeStatementsInDocumentOrder) {
    // One Modify can give several statements: the first names Color and Alpha and gives two, both
    // with the Object value in front as "Mat:". The Variable and Value form gives one. The unknown
    // element Other gives none and does not fail the load.
    ASSERT_TRUE(Load(R"(<Configuration Name="c">
        <Modify Element="A" Object="Mat" Color="1,2,3" Alpha="0.5"/>
        <Modify Element="B" Visible="0" Alpha="1"/>
        <Modify Element="A" Variable="Size" Value="10,20"/>
        <Call Functor="go"/>
        <Other Element="A" X="1"/>
      </Configuration>)"));
    EXPECT_EQ(Statements("c"),
              (Texts{"A.Mat:Color=1,2,3", "A.Mat:Alpha=0.5", "B.Visible=0", "B.Alpha=1", "A.Size=10,20", "call"}));
}

TEST_F(SceneConfigurationsTest, ReadingProblemsAreLoggedAndSkipped) {
    LogCapture log;
    ASSERT_TRUE(Load(R"(<Configuration Name="c">
        <Modify Variable="Alpha" Value="1"/>
        <Modify Element="" Alpha="1"/>
        <Modify Element="Missing" Alpha="1"/>
        <Modify Element="A" Variable="Alpha"/>
        <Call Functor=""/>
        <Modify Element="B" Alpha="1"/>
      </Configuration>)"));
    EXPECT_EQ(Statements("c"), Texts{"B.Alpha=1"});
    // One Modify has no Element and one has an empty Element, which makes two lines.
    EXPECT_EQ(log.Count("E: Invalid format of Modify"), 2);
    EXPECT_TRUE(log.Contains("E: Element of scene not found: Missing"));
    EXPECT_TRUE(log.Contains("E: Value '' not found for: A"));

    // Without a chain a functor name resolves to nothing.
    context.Sources = weak_ptr<DataSource>();
    // The second capture keeps the lines of the first load out of the next check.
    LogCapture second;
    ASSERT_TRUE(Load(R"(<Configuration Name="d"><Call Functor="nowhere"/></Configuration>)"));
    EXPECT_TRUE(second.Contains("E: Function not found: nowhere"));
    // The call was the only statement of "d", so the configuration is dropped as well. "c" from
    // the load before is gone too, since a load replaces the list.
    EXPECT_TRUE(scene.m_Configurations.empty());
}

TEST_F(SceneConfigurationsTest, ElementNotFirstFailsTheLoad) {
    LogCapture log;
    // Both attributes are valid, and only their order is wrong: Element has to come first, because
    // the check looks at the first attribute.
    EXPECT_FALSE(Load(R"(<Configuration Name="c"><Modify Alpha="1" Element="A"/></Configuration>)"));
    // This failure comes while the file is read, before a root is installed. A configuration that
    // throws when it runs leaves the new root in place.
    EXPECT_EQ(scene.m_Root, nullptr);
    EXPECT_TRUE(log.ContainsText(R"(TMCHECKM: IsEqual( attr->NameExtended(), _L8( "Element" ) ))"));
}

TEST_F(SceneConfigurationsTest, UnnamedAndEmptyDroppedSameNamesMerged) {
    ASSERT_TRUE(Load(R"(<Configuration><Modify Element="A" Alpha="1"/></Configuration>
        <Configuration Name=""><Modify Element="A" Alpha="2"/></Configuration>
        <Configuration Name="empty"><Other/></Configuration>
        <Configuration Name="m"><Modify Element="A" Alpha="3"/></Configuration>
        <Configuration Name="n"><Modify Element="B" Alpha="4"/></Configuration>
        <Configuration Name="m"><Modify Element="B" Alpha="5"/></Configuration>)"));
    // Six elements leave two scripts: the one without a name, the one with an empty name and the
    // one without statements are dropped, and the second "m" adds its statement to the first.
    ASSERT_EQ(scene.m_Configurations.size(), 2u);
    EXPECT_EQ(Text(scene.m_Configurations[0]->m_Name), "m");
    EXPECT_EQ(Statements("m"), (Texts{"A.Alpha=3", "B.Alpha=5"}));
}

TEST_F(SceneConfigurationsTest, ResolutionConfigurationsRunInTheirOrder) {
    ASSERT_TRUE(Load(R"(<Configuration Name="3D_1080i"><Call Functor="joined"/></Configuration>
        <Configuration Name="other"><Call Functor="other"/></Configuration>
        <Configuration Name="3D"><Call Functor="mode"/></Configuration>
        <Configuration Name="1080i"><Call Functor="dpi"/></Configuration>)"));
    // The file lists them as joined, other, mode, dpi. The order of the run comes from the
    // resolution: first its id, then the 3D mode, then both joined. "other" matches none of these
    // names and is not run.
    EXPECT_EQ(values->called, (Texts{"dpi", "mode", "joined"}));

    services.resolution.DpiId = "720p";
    // The chain outlives the load, so the names from the first run have to be cleared.
    values->called.clear();
    ASSERT_TRUE(Load(R"(<Configuration Name="3D_720p"><Call Functor="joined"/></Configuration>
        <Configuration Name="1080i"><Call Functor="dpi"/></Configuration>)"));
    // With the id 720p the configuration "1080i" no longer matches. The names without a
    // configuration, "720p" and "3D", are passed over.
    EXPECT_EQ(values->called, Texts{"joined"});
}

// A chain whose functors throw when called.
class ThrowingFunctors final : public SceneDataProvider {
public:
    TDesC8 GetClassName() const override { return "ThrowingFunctors"; }
    const TypeDesc* GetType() const override { return nullptr; }
    TDesC8 GetType() override { return "ThrowingFunctors"; }
    void Serialize(ISerializator&) override {}
    Functor GetFunctor(const TDesC8&) override {
        // The lookup itself succeeds for every name, so the Call becomes a proper statement and
        // the exception comes when the script runs.
        return MakeStaticFunctor([] { TMCHECKM(false, "configuration failed"); });
    }
};

TEST_F(SceneConfigurationsTest, ThrowingConfigurationFailsTheLoadWithTheNewRootInstalled) {
    // The context refers to the chain weakly, so this local has to hold it until the load is over.
    const shared_ptr<ThrowingFunctors> chain = make_shared<ThrowingFunctors>();
    context.Sources = weak_ptr<DataSource>(chain.get());
    LogCapture log;
    EXPECT_FALSE(Load(R"(<Configuration Name="1080i"><Call Functor="fail"/></Configuration>)"));
    // The root is set before the configurations run, so it stays although Load returns false.
    ASSERT_NE(scene.m_Root, nullptr);
    EXPECT_EQ(Text(scene.m_Root->m_Name), "R");
    EXPECT_TRUE(log.ContainsText("TMCHECKM: configuration failed"));
}

}  // namespace
}  // namespace mirel::tm
