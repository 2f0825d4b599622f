/*
 * Checks how a typed command becomes the bytes sent to a world: encoded in the world's charset,
 * byte 255 doubled, CR LF added. encode_command returns either the bytes or an error text for the
 * player, while encoded returns an optional and reports a failure through the log callback. The
 * holder tested last keeps an encoding and its flag together as one state.
 */
#include "seam/charset.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using charset::Encoding;

TEST(EncodeCommand, AsciiIsTheSameEverywhereWithCrLf) {
  for (Encoding e : charset::all_encodings) {
    EXPECT_EQ(net::encode_command("look north", e).value(), "look north\r\n") << charset::name(e);
    EXPECT_EQ(net::encode_command("", e).value(), "\r\n");
  }
}

TEST(EncodeCommand, DoublesEveryByte255) {
  // 255 introduces telnet commands, so as text it must go out twice: two of them become four.
  // UTF-8 never contains that byte.
  EXPECT_EQ(net::encode_command("\u00FF\u00FF", Encoding::Windows1252).value(), "\xFF\xFF\xFF\xFF\r\n");
  const auto utf8 = net::encode_command("\u00FF\U0010FFFF", Encoding::Utf8).value();
  EXPECT_EQ(utf8.find('\xFF'), std::string::npos);
}

TEST(EncodeCommand, UnmappableCharacterGivesTheUsersErrorText) {
  auto r = net::encode_command("say caf\u00E9 \u4E2D", Encoding::Windows1251);
  ASSERT_FALSE(r.ok());
  // Neither character exists in windows-1251; the message names the first one met.
  EXPECT_EQ(r.error(), "This world reads windows-1251, which has no \"\u00E9\". Nothing was sent.");
  for (Encoding e : {Encoding::Utf8, Encoding::Gb18030})
    EXPECT_TRUE(net::encode_command("\u00E9\u4E2D\u0416\U0001F600", e).ok()) << charset::name(e);
}

TEST(EncodeCommand, QuietFormWarnsWithoutTheCommandsCharacters) {
  std::vector<net::LogNote> notes;
  auto log = [&](net::LogNote n) { notes.push_back(std::move(n)); };
  EXPECT_EQ(net::encoded("ok", Encoding::Koi8R, log), std::optional<std::string>("ok\r\n"));
  EXPECT_EQ(net::encoded("secret\u00E9", Encoding::Koi8R, log), std::nullopt);
  ASSERT_EQ(notes.size(), 1u);
  EXPECT_EQ(notes[0].message, "a command could not be encoded for this world");
  EXPECT_EQ(notes[0].level, net::LogLevel::Warn);
  // A command may be a password, so no logged field may repeat any of it.
  for (const auto& [key, value] : notes[0].fields) {
    EXPECT_EQ(value.find("\u00E9"), std::string::npos) << key;
    EXPECT_EQ(value.find("secret"), std::string::npos) << key;
  }
  EXPECT_NE(notes[0].fields[0].second.find("KOI8-R"), std::string::npos);
}

TEST(CharsetHolder, StartsAsUtf8AndSetsBothAtOnce) {
  net::Charset holder;
  EXPECT_EQ(holder.state(), (net::CharsetState{Encoding::Utf8, false}));
  holder.set(Encoding::Big5, true);
  EXPECT_EQ(holder.get(), Encoding::Big5);
  EXPECT_EQ(holder.state(), (net::CharsetState{Encoding::Big5, true}));
}

}  // namespace
