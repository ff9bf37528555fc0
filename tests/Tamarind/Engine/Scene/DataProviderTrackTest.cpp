// The data-provider track over real data providers and the calculator, bound
// to elements through animated variables, and its clone service.
#include "Core/ServiceProvider.h"
#include "Core/Variant.h"
#include "DataProvider/AbsoluteDataProvider.h"
#include "DataProvider/CalculatorService.h"
#include "Engine/Scene/DataProviderTrack.h"
#include "SceneGraph/AnimatedVariable.h"
#include "SceneGraph/Animator.h"
#include "SceneGraph/Group.h"
#include "TestSupport/ClonedScene.h"

#include <gtest/gtest.h>
#include <initializer_list>
#include <string>
#include <utility>

namespace mirel::tm {
namespace {

using data_provider::AbsoluteDataProvider;

// The explicit length is passed because the text is copied by size, not by searching for a
// terminator.
std::string Text(const CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// A provider answering these values by name; a provider value is a child source.
shared_ptr<AbsoluteDataProvider> Values(std::initializer_list<std::pair<const char*, variant>> values) {
    shared_ptr<AbsoluteDataProvider> provider(new AbsoluteDataProvider("Values"));
    for (const auto& [key, value] : values) provider->m_Values.emplace(CStringA(key), value);
    return provider;
}

// The pointer is turned into the base type before the variant is built, so the variant holds a
// shared_ptr<SceneDataProvider> and not a pointer to the concrete class. A path such as
// "Player:Position" steps through such an entry to reach the child's own values.
variant Child(const shared_ptr<AbsoluteDataProvider>& child) {
    return variant(shared_ptr<SceneDataProvider>(child));
}

// Builds a track that has not been started. A null source stands for a track without an inline
// one, and an empty value id leaves the result to the expression in m_Calculate. Tests that need
// the calculator or a source found by id must call Start themselves.
shared_ptr<DataProviderTrack> Reading(const shared_ptr<SceneDataProvider>& source, const char* valueId) {
    shared_ptr<DataProviderTrack> track(new DataProviderTrack());
    track->m_DataSource = source;
    track->m_ValueId = valueId;
    return track;
}

// The scene's services as a track's Start sees them.
class Services final : public IServiceProvider {
public:
    // The built-in functions are registered here because one test finds its source through a
    // FindItem expression.
    Services() : calculator(new CalculatorService()) { calculator->RegisterBuiltins(); }
    // The pointer leaves as void*, so it must already have exactly the type that was asked for.
    // That is why sources is cast to DataSource* first: a base class may sit at another address
    // than the object itself. A null sources or current simply comes back as null.
    void* GetService(const TypeDesc* type) override {
        if (type == TypeOf<CalculatorService*>()) return calculator.get();
        if (type == TypeOf<DataSource*>()) return static_cast<DataSource*>(sources.get());
        if (type == TypeOf<SceneDataProvider*>()) return current.get();
        return nullptr;
    }
    shared_ptr<CalculatorService> calculator;
    shared_ptr<AbsoluteDataProvider> sources;  // the data sources in scope
    shared_ptr<SceneDataProvider> current;     // the scene's provider
};

// Reads one provider in two ways: through an animator that writes a float member of an element,
// and by calling GetValue with a variable of each supported type.
TEST(DataProviderTrackTest, ReadsItsValueIdEveryFrameThroughEachFacet) {
    auto player = Values({{"Position", variant(0.25f)}, {"Title", variant(CStringA("News"))},
                          {"Tint", variant(Color(0xFF102030u))}});
    auto source = Values({{"Player", Child(player)}});
    shared_ptr<Group> element = Group::Create();
    shared_ptr<Animator> animator = Animator::Create();
    shared_ptr<DataProviderTrack> track = Reading(source, "Player:Position");  // b of child a
    // With a weight of 0.5, a plain product would give 0.5 * 0.25 = 0.125. The expected 0.25 shows
    // that the weight of a single track is divided out again.
    track->m_AnimaControl->Weight = 0.5f;
    animator->AddVariable<float>(element, "Enabled")->AddTrack(track);
    PredrawParams frame{0.04f, 1};
    EXPECT_TRUE(animator->Update(frame));
    EXPECT_EQ(element->m_Enabled, 0.25f);  // one track: its weight makes it the whole value
    // Only the provider changes between the frames. The element can reach 0.75 only if the track
    // looks the value up again and does not keep what it found in frame 1.
    player->m_Values[CStringA("Position")] = variant(0.75f);
    frame.FrameId = 2;
    animator->Update(frame);
    EXPECT_EQ(element->m_Enabled, 0.75f);

    CStringA title;
    // GetValue returns the weight of the track and hands the value back through its argument.
    // These new tracks keep the default weight of 1, unlike the one above.
    EXPECT_EQ(Reading(source, "Player:Title")->GetValue(title), 1.0f);
    EXPECT_EQ(Text(title), "News");
    // The provider holds a narrow string, and the wide overload converts it, so one stored title
    // serves both kinds of text member.
    CString wide;
    Reading(source, "Player:Title")->GetValue(wide);
    EXPECT_EQ(wide, CString::FromAscii("News"));
    Color tint;
    Reading(source, "Player:Tint")->GetValue(tint);
    EXPECT_EQ(tint, Color(0xFF102030u));

    // Nothing found, or no source: nothing written, the weight still given.
    float value = 9.0f;
    EXPECT_EQ(Reading(source, "Player:Missing")->GetValue(value), 1.0f);
    EXPECT_EQ(Reading(nullptr, "Position")->GetValue(value), 1.0f);
    EXPECT_EQ(value, 9.0f);
    // Integers and matrices have no facet on this track: asking for one gives null.
    EXPECT_EQ(track->QueryProvider(TypeOf<int32_t>()), nullptr);
    EXPECT_EQ(track->QueryProvider(TypeOf<TMatrix4<float>>()), nullptr);
}

TEST(DataProviderTrackTest, CalculateWritesOnlyAResultOfTheFacetsOwnType) {
    Services services;
    auto source = Values({{"Position", variant(1.5f)}, {"Title", variant(CStringA("News"))}});
    const struct {
        const char* expression;
        // When false, the result has another type than float or there is no result, and the value
        // column is not used.
        bool written;
        float value;
    } rows[] = {
        {"Position * 2", true, 3.0f},
        {"2 + 3", false, 0.0f},  // an int does not feed a float
        {"Title", false, 0.0f},
        {"Missing + 1", false, 0.0f},
    };
    // The value id is empty in each row, so a number can come only from the expression. "Position
    // * 2" gives 1.5 * 2 = 3, while "2 + 3" gives the integer 5, which is dropped without being
    // converted.
    for (const auto& row : rows) {
        SCOPED_TRACE(row.expression);
        shared_ptr<DataProviderTrack> track = Reading(source, "");
        track->m_Calculate = row.expression;
        // Start must run before GetValue, since it is the step that fetches the calculator from
        // the services.
        track->Start(&services);
        EXPECT_EQ(track->m_Calculator, services.calculator);
        // The start value of -1 is no row's result, so finding it afterwards proves that nothing
        // was written. The weight of 1 is returned either way.
        float value = -1.0f;
        EXPECT_EQ(track->GetValue(value), 1.0f);
        EXPECT_EQ(value, row.written ? row.value : -1.0f);
    }
    // The same "Title" expression that wrote nothing to a float does write to a string, because
    // here the type of the result and the type of the facet agree.
    shared_ptr<DataProviderTrack> title = Reading(source, "");
    title->m_Calculate = "Title";
    title->Start(&services);
    CStringA text;
    title->GetValue(text);
    EXPECT_EQ(Text(text), "News");
}

// Follows a Once track over three frames: no value yet, the value found and written, and then the
// track removed. An empty lookup does not use up the single write.
TEST(DataProviderTrackTest, OnceWritesTheFirstValueFoundThenStopsAndAStringVariableDropsItsTracks) {
    auto source = Values({});
    shared_ptr<Group> element = Group::Create();
    element->m_Name = "before";
    shared_ptr<DataProviderTrack> track = Reading(source, "Title");
    track->m_Once = 1;
    // The variable is set up by hand so that its return value and track list can be checked
    // directly. Target and member name are filled in before Bind, which connects the two.
    shared_ptr<TAnimatedVariable<CStringA>> variable(new TAnimatedVariable<CStringA>());
    variable->m_Target = weak_ptr<BaseSGElement>(element);
    variable->m_Member = "Name";
    variable->Bind();
    variable->AddTrack(track);

    EXPECT_TRUE(variable->Process(0.04f, 1));  // nothing found yet: the track goes on
    EXPECT_EQ(Text(element->m_Name), "before");
    source->m_Values.emplace(CStringA("Title"), variant(CStringA("first")));
    // False means that no track has work left. The value found in this same call is still written
    // before the track ends.
    EXPECT_FALSE(variable->Process(0.04f, 2));
    EXPECT_EQ(Text(element->m_Name), "first");
    // After its one write the track reports no value, is marked for discarding and has its control
    // disabled.
    EXPECT_FALSE(track->HasValue());
    EXPECT_EQ(track->m_Discard, 1);
    EXPECT_EQ(track->m_AnimaControl->Enabled, 0);

    // A second title is now available, but the element must keep "first". By the end of this call
    // the variable holds no tracks.
    source->m_Values[CStringA("Title")] = variant(CStringA("second"));
    EXPECT_FALSE(variable->Process(0.04f, 3));
    EXPECT_TRUE(variable->m_Tracks.empty());
    EXPECT_EQ(Text(element->m_Name), "first");
}

// Builds the chain c to b to a. A live reference is followed before the track's own source is
// considered, so c reads 1 from the source of a although its own would give 3.
TEST(DataProviderTrackTest, DataSourceRefLendsTheOtherTracksSourceWhileItLives) {
    auto first = Values({{"Value", variant(1.0f)}});
    shared_ptr<DataProviderTrack> a = Reading(first, "Value");
    shared_ptr<DataProviderTrack> b = Reading(nullptr, "Value");
    b->m_DataSourceRef = weak_ptr<DataProviderTrack>(a);
    shared_ptr<DataProviderTrack> c = Reading(Values({{"Value", variant(3.0f)}}), "Value");
    c->m_DataSourceRef = weak_ptr<DataProviderTrack>(b);  // along the chain
    float value = 0.0f;
    b->GetValue(value);
    EXPECT_EQ(value, 1.0f);
    // The assignment resets the variable and passes that same variable on, so the 1 checked next
    // cannot be left over from the read through b.
    c->GetValue(value = 0.0f);
    EXPECT_EQ(value, 1.0f);

    // This drops the last owner of a. The reference held by b is weak, so it expires and b falls
    // back on its own source, which is still null.
    a = nullptr;
    value = 5.0f;
    b->GetValue(value);
    EXPECT_EQ(value, 5.0f);  // its own: none
    b->m_DataSource = Values({{"Value", variant(2.0f)}});
    b->GetValue(value);
    EXPECT_EQ(value, 2.0f);
    // c still goes through b and therefore follows the source b has just received; its own source
    // would have given 3.
    c->GetValue(value);
    EXPECT_EQ(value, 2.0f);
}

// The references run a to b to c and back to b, so a leads into the loop without being part of it.
// A check that only looked for a return to the starting track would never end here. Each track has
// a source of its own, yet none is used as a fallback.
TEST(DataProviderTrackTest, ACycleOfReferencesHasNoDataSource) {
    auto source = Values({{"Value", variant(1.0f)}});
    shared_ptr<DataProviderTrack> a = Reading(source, "Value");
    shared_ptr<DataProviderTrack> b = Reading(source, "Value");
    shared_ptr<DataProviderTrack> c = Reading(source, "Value");
    a->m_DataSourceRef = weak_ptr<DataProviderTrack>(b);
    b->m_DataSourceRef = weak_ptr<DataProviderTrack>(c);
    c->m_DataSourceRef = weak_ptr<DataProviderTrack>(b);
    EXPECT_EQ(a->GetEffectiveDataSource(), nullptr);
    float value = 7.0f;
    EXPECT_EQ(a->GetValue(value), 1.0f);
    EXPECT_EQ(value, 7.0f);
    a->m_DataSourceRef = weak_ptr<DataProviderTrack>(a);
    EXPECT_EQ(a->GetEffectiveDataSource(), nullptr);
    // Clearing one reference opens the loop: b leads to c, which now ends the chain with its own
    // source.
    c->m_DataSourceRef = nullptr;
    EXPECT_EQ(b->GetEffectiveDataSource(), source.get());
}

TEST(DataProviderTrackTest, StartResolvesDataSourceIdByPathOrExpressionOnceWithoutAnInlineSource) {
    Services services;
    auto player = Values({{"Position", variant(0.5f)}});
    services.sources = Values({{"Player", Child(player)}});

    shared_ptr<DataProviderTrack> byPath = Reading(nullptr, "Position");
    // A plain id is looked up as a path in the data sources that the services offer.
    byPath->m_DataSourceId = "Player";
    byPath->Start(&services);
    EXPECT_EQ(byPath->m_DataSource, player);
    EXPECT_EQ(byPath->m_Calculator, nullptr);  // nothing to calculate

    // The expression form gets the calculator although Calculate is empty.
    shared_ptr<DataProviderTrack> byExpression = Reading(nullptr, "Position");
    // The leading question mark makes the id an expression, whose result must be a provider.
    byExpression->m_DataSourceId = "?FindItem('Player')";
    byExpression->Start(&services);
    EXPECT_EQ(byExpression->m_DataSource, player);
    float value = 0.0f;
    byExpression->GetValue(value);
    EXPECT_EQ(value, 0.5f);

    shared_ptr<DataProviderTrack> given = Reading(Values({}), "Position");
    // Kept to show that Start leaves an inline source in place, even an empty one that cannot
    // answer "Position".
    const shared_ptr<SceneDataProvider> own = given->m_DataSource;
    given->m_DataSourceId = "Player";
    given->Start(&services);
    EXPECT_EQ(given->m_DataSource, own);

    // Nothing resolves: no source, until a later Start finds one.
    shared_ptr<DataProviderTrack> later = Reading(nullptr, "Position");
    later->m_DataSourceId = "Later";
    later->Start(&services);
    EXPECT_EQ(later->m_DataSource, nullptr);
    // Start accepts null services and leaves the source unset.
    later->Start(nullptr);
    EXPECT_EQ(later->m_DataSource, nullptr);
    // The earlier failures are not remembered: once the entry exists, starting the same track
    // again finds it.
    services.sources->m_Values.emplace(CStringA("Later"), Child(player));
    later->Start(&services);
    EXPECT_EQ(later->m_DataSource, player);
}

// Clones an animator holding A and B (B naming A), in either order, or B alone.
struct CloneCase {
    const char* name;
    // Each track gets a variable of its own, so this decides the indexes: with a first, a is
    // variable 0 and b is variable 1.
    bool aFirst;
    // When false, a is added to an animator that is not below the cloned root, so no clone of it
    // is made.
    bool aInside;
};

TEST(DataProviderTrackTest, ACloneNamesTheCloneOfItsTrackWhicheverComesFirst) {
    for (const CloneCase& row : {CloneCase{"A first", true, true}, CloneCase{"B first", false, true},
                                 CloneCase{"A outside", false, false}}) {
        SCOPED_TRACE(row.name);
        shared_ptr<Group> root = Group::Create();
        shared_ptr<Animator> animator = Animator::Create();
        root->AddChild(animator);
        shared_ptr<DataProviderTrack> a = Reading(Values({}), "x");
        shared_ptr<DataProviderTrack> b = Reading(nullptr, "x");
        b->m_DataSourceRef = weak_ptr<DataProviderTrack>(a);
        shared_ptr<Animator> outside = Animator::Create();
        auto add = [&](const shared_ptr<Animator>& to, const shared_ptr<DataProviderTrack>& track) {
            to->AddVariable<float>(root, "Enabled")->AddTrack(track);
        };
        if (row.aFirst) add(animator, a);
        add(animator, b);
        // Adding a after b covers the harder order, in which b is cloned before the clone it has
        // to refer to exists.
        if (!row.aFirst) add(row.aInside ? animator : outside, a);

        ClonedScene cloned(root);
        auto trackAt = [&](size_t variable) { return cloned.Track<DataProviderTrack>(0, variable); };
        DataProviderTrack* bClone = trackAt(row.aFirst ? 1 : 0);
        ASSERT_NE(bClone, nullptr);
        ASSERT_NE(bClone, b.get());
        if (row.aInside) {
            DataProviderTrack* aClone = trackAt(row.aFirst ? 0 : 1);
            ASSERT_NE(aClone, a.get());
            EXPECT_EQ(bClone->m_DataSourceRef.get(), aClone);
            EXPECT_EQ(bClone->GetEffectiveDataSource(), a->m_DataSource.get());  // the clone shares the source
        } else {
            // The clone must not keep pointing at the original a, which would tie the two scenes
            // together.
            EXPECT_TRUE(bClone->m_DataSourceRef.expired());
        }
        EXPECT_EQ(b->m_DataSourceRef.get(), a.get());  // the source scene is untouched
        ASSERT_NE(cloned.controller.FindService(TypeOf<DataProviderTrackCloneService>()), nullptr);
        // The tracks of one cloning run share a single service in the controller, also when two of
        // them are cloned.
        EXPECT_EQ(cloned.controller.m_Services.size(), 1u);
    }
}

}  // namespace
}  // namespace mirel::tm
