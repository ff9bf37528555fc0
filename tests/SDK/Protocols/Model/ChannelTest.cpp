/*
 * Checks how a Channel answers requests made by name. Serialized members are answered according to
 * their type, while BigIcon, Preview and the Icon: names are worked out from the image lists or
 * the icon function, and favorite commands are passed on to the Favorite object. MemberRecorder
 * walks Serialize to pin down the member names and their order, and FakeFavorite notes the
 * commands that reach it. Each test makes its own channel, so no state passes between tests.
 */
#include "DataProvider/Future.h"
#include "Protocols/Model/Channel.h"
#include "Serialization/Serializator.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace mirel {
namespace {

using orb::Channel;

std::string Text(const tm::CStringA& text) { return std::string(text.Ptr(), size_t(text.Length())); }

// The service pointer is left empty; the lookups tested here do not need a service.
tm::shared_ptr<Channel> MakeChannel() { return tm::make_shared<Channel>(tm::weak_ptr<orb::ITVService>()); }

// Records the name and flags of every member a Serialize names.
class MemberRecorder final : public tm::SerializatorForBasicTypes<MemberRecorder> {
public:
    using tm::SerializatorForBasicTypes<MemberRecorder>::Process;
    // Objects and functors are recorded under fixed marks instead of their names, so one turning
    // up in the serialized form would break the comparison with the expected list.
    void Process(const Member<tm::IStringMappedObject>&) override { names.emplace_back("<object>"); }
    void Process(const Member<tm::Functor>&) override { names.emplace_back("<functor>"); }
    template <class V>
    void ProcessValue(const Member<V>& member, V&) {
        names.emplace_back(member.name.Ptr(), size_t(member.name.Length()));
        // One member without the Attribute flag turns this false for the rest of the walk.
        allAttributes = allAttributes && (member.flags & tm::MemberFlags::Attribute);
    }
    std::vector<std::string> names;
    bool allAttributes = true;
};

// A favourite switch that hands out functors recording the command asked for.
class FakeFavorite final : public tm::SceneDataProvider {
public:
    tm::TDesC8 GetClassName() const override { return "FakeFavorite"; }
    // Declaring this overload hides the other inherited GetType, which the using line below brings
    // back.
    const tm::TypeDesc* GetType() const override { return tm::TypeOf<tm::SceneDataProvider>(); }
    using tm::DataSource::GetType;
    // Returns a functor for whatever name is asked, so a null result from the channel means that
    // the channel itself refused the name.
    tm::Functor GetFunctor(const tm::TDesC8& name) override {
        asked.emplace_back(name.Ptr(), size_t(name.Length()));
        return tm::DoNothingFunctor();
    }
    std::vector<std::string> asked;
};

TEST(ChannelTest, NamesAndSerializedForm) {
    const tm::shared_ptr<Channel> channel = MakeChannel();
    EXPECT_EQ(channel->GetClassName(), tm::TDesC8("Channel"));
    // Two bases each have a GetType, and the cast picks one: the data source answers with a name,
    // the serializable side with a type description.
    EXPECT_EQ(static_cast<tm::DataSource&>(*channel).GetType(), tm::TDesC8("Channel"));
    EXPECT_EQ(static_cast<const tm::ISerializable&>(*channel).GetType(), tm::TypeOf<Channel>());
    // Made only by the converter: no default construction.
    EXPECT_EQ(tm::TypeOf<Channel>()->construct, nullptr);

    MemberRecorder recorder;
    channel->Serialize(recorder);
    // Compared as a sequence, so adding, renaming or moving a member in Serialize means changing
    // this list too.
    const std::vector<std::string> expected = {"Name", "Id", "EPGId", "Slug", "VideoStream", "ChannelName",
                                               "Description", "Title", "IsAvailable", "Rating", "Number",
                                               "Language", "LanguageId", "MayBeInappropriate", "CertRatingTag"};
    EXPECT_EQ(recorder.names, expected);
    EXPECT_TRUE(recorder.allAttributes);
}

TEST(ChannelTest, SerializedMembersAnswerByTheirType) {
    const tm::shared_ptr<Channel> channel = MakeChannel();
    // The field m_Name is answered under the name "Name".
    channel->m_Name = "row";
    channel->Id = "ch1";
    channel->EPGId = "epg1";
    channel->ChannelName = u"First";
    channel->IsAvailable = 1;
    channel->Rating = 4.5f;
    channel->CertRatingTag = u"PG";

    tm::CStringA text;
    EXPECT_TRUE(channel->GetStringId("Id", text));
    EXPECT_EQ(Text(text), "ch1");
    EXPECT_TRUE(channel->GetStringId("(EPGId)", text));  // one pair of parentheses goes
    EXPECT_EQ(Text(text), "epg1");
    EXPECT_TRUE(channel->GetStringId("Name", text));
    EXPECT_EQ(Text(text), "row");
    tm::CString wide;
    EXPECT_TRUE(channel->GetString("ChannelName", wide));
    EXPECT_EQ(wide, tm::CString(u"First"));
    EXPECT_TRUE(channel->GetString("CertRatingTag", wide));
    EXPECT_EQ(wide, tm::CString(u"PG"));
    int32_t number = 0;
    EXPECT_TRUE(channel->GetInt("IsAvailable", number));
    EXPECT_EQ(number, 1);
    float rating = 0;
    EXPECT_TRUE(channel->GetReal("Rating", rating));
    EXPECT_EQ(rating, 4.5f);

    // Members that are not serialized, wrong types and unknown names are not answered.
    EXPECT_FALSE(channel->GetStringId("Distribution", text));
    // Id answers GetStringId above but not GetString, and in the next line Rating answers GetReal
    // but not GetInt: neither is converted to the type asked for.
    EXPECT_FALSE(channel->GetString("Id", wide));
    EXPECT_FALSE(channel->GetInt("Rating", number));
    // Names are matched with their case, so "id" is not "Id".
    EXPECT_FALSE(channel->GetStringId("id", text));
    EXPECT_FALSE(channel->GetItem("Cast"));
    EXPECT_FALSE(channel->GetItem("Id"));
    EXPECT_FALSE(channel->GetFunctor("Id"));
}

TEST(ChannelTest, NumberIsEmptyTextWithoutANumber) {
    const tm::shared_ptr<Channel> channel = MakeChannel();
    // Starts with text in it, so that the empty answer can be seen to have been written.
    tm::CString wide = u"x";
    int32_t number = 0;
    EXPECT_TRUE(channel->GetString("Number", wide));
    EXPECT_TRUE(wide.IsEmpty());
    EXPECT_TRUE(channel->GetInt("Number", number));
    // A new channel holds -1, which stands for no number: GetInt still gives it as -1, while
    // GetString answers with empty text.
    EXPECT_EQ(number, -1);

    // Of the negative values tried, -1 alone means no number: -5 is written out as text, and so is
    // 0.
    for (const int32_t value : {0, 7, 1234, -5}) {
        channel->Number = value;
        EXPECT_TRUE(channel->GetString("Number", wide));
        EXPECT_EQ(tm::CStringA::FromWide(wide), tm::IntToStringA(value));
    }
}

TEST(ChannelTest, BigIconIsTheFirstOfTheLargestSize) {
    struct Row {
        std::vector<Channel::SizedImage> icons;
        const char* answer;  // null: not answered
    };
    // An icon wins when its size is above the best so far, counting from 0. In the first row b
    // beats a with 200 over 100, and c with an equal 200 does not replace it. Sizes of 0 or less
    // cannot win, so a list with just {0, "a"} gives no answer.
    const Row rows[] = {
        {{{100, "a"}, {200, "b"}, {200, "c"}}, "b"},
        {{{300, "a"}, {200, "b"}}, "a"},
        {{{-5, "a"}, {3, "b"}}, "b"},
        {{{0, "a"}}, nullptr},
        {{}, nullptr},
    };
    for (const Row& row : rows) {
        const tm::shared_ptr<Channel> channel = MakeChannel();
        channel->IconImages = row.icons;
        tm::CStringA url = "unchanged";
        EXPECT_EQ(channel->GetStringId("BigIcon", url), row.answer != nullptr);
        // Without an answer the caller's string must be left as it was.
        EXPECT_EQ(Text(url), row.answer ? row.answer : "unchanged");
        EXPECT_EQ(channel->GetStringId("(BigIcon)", url), row.answer != nullptr);
    }
}

TEST(ChannelTest, PreviewIsTheFirstPreviewImage) {
    const tm::shared_ptr<Channel> channel = MakeChannel();
    tm::CStringA url;
    EXPECT_FALSE(channel->GetStringId("Preview", url));
    // The order of the list decides, not the size: 640 comes first and is taken although 1280 is
    // larger.
    channel->PreviewImages = {{640, "p/640"}, {1280, "p/1280"}};
    EXPECT_TRUE(channel->GetStringId("Preview", url));
    EXPECT_EQ(Text(url), "p/640");
}

TEST(ChannelTest, IconNamesCallTheIconFunction) {
    const tm::shared_ptr<Channel> channel = MakeChannel();
    tm::CStringA url;
    EXPECT_FALSE(channel->GetStringId("Icon:120:80:1:gray", url));  // no icon function yet

    std::vector<std::string> calls;
    // Joins the parsed fields with "|" and returns the same text as the url, so one expected
    // string checks both the parsing and the returned value.
    channel->IconFunction = tm::MakeStaticFunction<tm::CStringA, Channel::IconParam>(
        [&calls](Channel::IconParam p) {
            std::string call = std::string(p.text.Ptr(), size_t(p.text.Length())) + "|" +
                               std::to_string(p.width) + "|" + std::to_string(p.height) + "|" +
                               std::to_string(p.crop);
            calls.push_back(call);
            return tm::CStringA(call.c_str());
        });
    struct Row {
        const char* name;
        const char* call;
    };
    // After "Icon:" come width, height, crop and text, split at the colons. Missing fields read as
    // 0 or empty text, as "Icon:300" shows. In "Icon:-4: 9:x:" the minus sign is kept, the blank
    // before 9 is skipped, and x, not being a number, gives crop 0.
    const Row rows[] = {
        {"Icon:120:80:1:gray", "gray|120|80|1"},
        {"(Icon:120:80:1)", "|120|80|1"},
        {"Icon:120:80:0:a:b", "a:b|120|80|0"},  // the text keeps its colons
        {"Icon:-4: 9:x:", "|-4|9|0"},
        {"Icon:", "|0|0|0"},
        {"Icon:300", "|300|0|0"},
    };
    for (const Row& row : rows) {
        calls.clear();
        EXPECT_TRUE(channel->GetStringId(row.name, url)) << row.name;
        // Must stop the test on failure, since calls[0] is read next. It also shows that one
        // request makes one call.
        ASSERT_EQ(calls.size(), 1u) << row.name;
        EXPECT_EQ(calls[0], row.call) << row.name;
        EXPECT_EQ(Text(url), row.call);
    }
    calls.clear();
    // The colon belongs to the prefix: a bare "Icon" is no icon request, and neither is the
    // lower-case form.
    EXPECT_FALSE(channel->GetStringId("Icon", url));
    EXPECT_FALSE(channel->GetStringId("icon:1:2:3:gray", url));
    EXPECT_TRUE(calls.empty());
}

TEST(ChannelTest, FavoriteItemAndItsCommands) {
    const tm::shared_ptr<Channel> channel = MakeChannel();
    // Without a Favorite object both the item and its commands are refused.
    EXPECT_FALSE(channel->GetItem("favorite"));
    EXPECT_FALSE(channel->GetFunctor("favorite:AddToFavorites"));

    const auto favorite = tm::make_shared<FakeFavorite>();
    channel->Favorite = favorite;
    EXPECT_EQ(channel->GetItem("favorite").get(), favorite.get());
    EXPECT_TRUE(channel->GetFunctor("favorite:cmd"));
    EXPECT_TRUE(channel->GetFunctor("favorite"));
    EXPECT_TRUE(channel->GetFunctor("favorite:SetLock:1"));
    // The name must end, or be followed by a colon, right after "favorite"; a longer word is not
    // taken as the prefix.
    EXPECT_FALSE(channel->GetFunctor("favorites:cmd"));
    // Just the part after the first colon is passed on, so "favorite:SetLock:1" asks for
    // "SetLock:1" with its own colon intact. The refused "favorites:cmd" left no entry.
    EXPECT_EQ(favorite->asked, (std::vector<std::string>{"cmd", "", "SetLock:1"}));
}

TEST(ChannelTest, TheUnnamedEventIsTheChangeEvent) {
    const tm::shared_ptr<Channel> channel = MakeChannel();
    EXPECT_TRUE(channel->GetEvent(""));
    // The event has no second, descriptive name.
    EXPECT_FALSE(channel->GetEvent("Changed"));
}

}  // namespace
}  // namespace mirel
