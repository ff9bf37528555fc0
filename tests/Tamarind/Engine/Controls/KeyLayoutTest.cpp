// Key layout files read from a scratch folder: the file format, the page a
// name chooses, failures while reading, and the symbols iterator's answers.
#include "Engine/Controls/KeyLayout.h"
#include "Engine/Scene/GuiScene.h"
#include "TestSupport/LogCapture.h"
#include "TestSupport/ScratchFolder.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel::tm {
namespace {

using Calls = std::vector<std::string>;

std::string S(const TDesC8& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// Records the actions its keys run.
class RecordingFunctions final : public KeyboardFunctions {
public:
    // Notes the action as it comes, without acting on it, so the tests see exactly what a key
    // hands over and in which order.
    void OnKey(const CStringA& action) override { calls.push_back(S(action)); }
    void SetPage(const CStringA&) override {}
    void EnableEdit() override {}
    void DisableEdit() override {}
    Calls calls;
};

// MainPage names "abc" while Default is set on "123". The two disagree on purpose, so a test can
// tell which of them decides when a name is not found.
constexpr const char* kTwoPages = R"(<KeyLayout MainPage="abc">
    <Page Id="abc" Default="0">
      <Symbol Text="a" Act="a"/>
      <Symbol Text="&#xE4;" Type="Wide" Act="@Page:123"/>
    </Page>
    <Page Id="123" Default="1"><Symbol Text="1" Act="1"/></Page>
  </KeyLayout>)";

class KeyLayoutTest : public ::testing::Test {
protected:
    // Gives the context the scratch folder as its files. A context without this opens nothing,
    // which a test below uses.
    KeyLayoutTest() { context.Files = folder.Filter(); }

    shared_ptr<KeyLayout> Load(const std::string& text) {
        folder.Write("keys.xml", text);
        return KeyLayout::Load(context, "keys.xml");
    }
    // The Id of the page an iterator for `name` walks, read through its first symbol's action.
    static std::string PageActs(KeyLayout& layout, const char* name) {
        shared_ptr<SymbolsIterator> symbols = layout.CreateSymbolsIterator(name, nullptr);
        if (!symbols) return "<none>";
        std::string acts;
        for (; symbols->IsValid(); symbols->Next()) acts += S(symbols->Current()->Act) + ";";
        return acts;
    }

    ScratchFolder folder;
    SceneLoadContext context;
};

TEST_F(KeyLayoutTest, ReadsPagesAndSymbolsInFileOrder) {
    shared_ptr<KeyLayout> layout = Load(kTwoPages);
    ASSERT_TRUE(layout);
    EXPECT_EQ(S(layout->m_MainPage), "abc");
    ASSERT_EQ(layout->m_Pages.size(), 2u);
    const KeyLayout::Page& abc = *layout->m_Pages[0];
    EXPECT_EQ(S(abc.m_Id), "abc");
    EXPECT_EQ(abc.m_Default, 0);
    ASSERT_EQ(abc.m_Symbols.size(), 2u);
    // The character reference in the file arrives as one character in Text, already decoded.
    EXPECT_EQ(abc.m_Symbols[1].Text, CString(u"\u00E4"));
    EXPECT_EQ(S(abc.m_Symbols[1].Type), "Wide");
    EXPECT_EQ(S(abc.m_Symbols[1].Act), "@Page:123");
    EXPECT_EQ(layout->m_Pages[1]->m_Default, 1);
}

TEST_F(KeyLayoutTest, ANameChoosesItsPageElseTheFirstDefault) {
    shared_ptr<KeyLayout> layout = Load(kTwoPages);
    ASSERT_TRUE(layout);
    const struct {
        const char* name;
        const char* acts;
    } rows[] = {{"abc", "a;@Page:123;"}, {"123", "1;"}, {"ABC", "1;"}, {"", "1;"}};
    // The names are matched with their case: "ABC" is not "abc" and falls to the page marked as
    // default, "123", as the empty name does. MainPage plays no part in this.
    for (const auto& row : rows) EXPECT_EQ(PageActs(*layout, row.name), row.acts) << row.name;

    // Default="0" does not make a default page. "b" is found by its name and has no symbols, so it
    // gives an empty result; "c" is not found and there is no page to fall back on.
    shared_ptr<KeyLayout> noDefault =
        Load(R"(<KeyLayout><Page Id="a"><Symbol Act="x"/></Page><Page Id="b" Default="0"/></KeyLayout>)");
    ASSERT_TRUE(noDefault);
    EXPECT_EQ(PageActs(*noDefault, "b"), "");
    EXPECT_EQ(PageActs(*noDefault, "c"), "<none>");
    EXPECT_EQ(PageActs(*Load("<KeyLayout/>"), "a"), "<none>");
}

TEST_F(KeyLayoutTest, AFileThatCannotBeOpenedGivesNoLayout) {
    LogCapture log;
    EXPECT_FALSE(KeyLayout::Load(context, "missing.xml"));
    EXPECT_FALSE(KeyLayout::Load(context, ""));
    // A context without files fails in the same quiet way as a missing or empty name: no layout
    // and no line in the log.
    EXPECT_FALSE(KeyLayout::Load(SceneLoadContext(), "keys.xml"));
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(KeyLayoutTest, AFailedReadIsLoggedAndKeepsWhatWasRead) {
    LogCapture log;
    shared_ptr<KeyLayout> broken = Load("<KeyLayout><Page Id=\"a\">");
    // A failed parse still gives a layout, so a result that is not null does not prove that the
    // file was read to its end. The page left open is not among the pages.
    ASSERT_TRUE(broken);
    EXPECT_TRUE(broken->m_Pages.empty());
    EXPECT_TRUE(log.Contains("E: KeyLayout::Load: keys.xml: TMCHECKM: XmlParsing error: XML_ERROR_MISMATCHED_ELEMENT"))
        << log.Text();

    // Another root element reads nothing, silently.
    LogCapture quiet;
    shared_ptr<KeyLayout> other = Load(R"(<Keys><Page Id="a"/></Keys>)");
    ASSERT_TRUE(other);
    EXPECT_TRUE(other->m_Pages.empty());
    EXPECT_TRUE(quiet.Lines().empty());
}

TEST_F(KeyLayoutTest, TheIteratorAnswersForItsCurrentSymbol) {
    shared_ptr<KeyLayout> layout = Load(kTwoPages);
    ASSERT_TRUE(layout);
    // Held by a plain pointer because the test deletes it halfway. The iterator gets only a weak
    // reference, which must notice that.
    RecordingFunctions* functions = new RecordingFunctions();
    shared_ptr<SymbolsIterator> symbols =
        layout->CreateSymbolsIterator("abc", weak_ptr<KeyboardFunctions>(static_cast<KeyboardFunctions*>(functions)));
    ASSERT_TRUE(symbols);
    EXPECT_EQ(symbols->Size(), 2);
    EXPECT_EQ(S(symbols->GetType()), "Char");  // empty Type
    CString text;
    // The name does not matter for the text. An id, in contrast, is found only under "Act", and
    // asking for "Text" fails.
    EXPECT_TRUE(symbols->GetString("Anything", text));
    EXPECT_EQ(text, CString(u"a"));
    CStringA act;
    EXPECT_TRUE(symbols->GetStringId("Act", act));
    EXPECT_EQ(S(act), "a");
    EXPECT_FALSE(symbols->GetStringId("Text", act));
    // Takes the action of the symbol current at this moment. It is called after the iterator has
    // moved on and still types "a", not the action of the second symbol.
    const Functor first = symbols->GetFunctor("OnClick");

    EXPECT_TRUE(symbols->Seek(1));
    EXPECT_EQ(S(symbols->GetType()), "Wide");
    // Any functor name runs the action of the current symbol. It is called before `first`, hence
    // the order of the two recorded calls.
    symbols->GetFunctor("Other")();
    first();
    EXPECT_EQ(functions->calls, (Calls{"@Page:123", "a"}));

    // Outside the symbols: at the end, answering nothing.
    EXPECT_FALSE(symbols->Seek(2));
    EXPECT_FALSE(symbols->Seek(-1));
    EXPECT_FALSE(symbols->IsValid());
    EXPECT_FALSE(symbols->GetString("Text", text));
    EXPECT_FALSE(symbols->GetFunctor("x"));
    EXPECT_TRUE(symbols->Seek(0));

    // Keys do nothing once the functions are gone.
    delete functions;
    EXPECT_FALSE(first.IsValid());
    first();

    // The iterator holds its page: it outlives the layout.
    layout = nullptr;
    // The last Seek put the iterator on the first symbol, so it is still "a" that is read from the
    // page it holds.
    EXPECT_TRUE(symbols->GetString("Text", text));
    EXPECT_EQ(text, CString(u"a"));
}

}  // namespace
}  // namespace mirel::tm
