/*
 * Pins the exact JSON text the page receives for wire events, and how those events travel through
 * a channel. The JSON tests compare whole strings, so a renamed key, a changed field order or
 * added white space fails them. The emit test hands events to a channel built on two callbacks,
 * one that delivers the text and one that runs when the channel's state ends, and shows that a
 * lost event never reaches the sender as an error.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "seam/wire.hpp"
#include "shell/shell.hpp"

namespace {

model::Line red_prompt() {
  model::Line line = model::Line::plain("HP> ", model::Style{model::IndexedColor{1}, model::DefaultColor{}});
  line.prompt = true;
  return line;
}

// Style fields are written even at their defaults: both colours appear as objects and the five
// flags as false, so the page can read them without checking whether they exist.
constexpr const char* red_prompt_json =
    R"({"spans":[{"text":"HP> ","style":{"fg":{"kind":"indexed","i":1},"bg":{"kind":"default"},)"
    R"("bold":false,"dim":false,"italic":false,"underline":false,"reverse":false}}],"prompt":true})";
constexpr const char* plain_a_json =
    R"({"spans":[{"text":"a","style":{"fg":{"kind":"default"},"bg":{"kind":"default"},)"
    R"("bold":false,"dim":false,"italic":false,"underline":false,"reverse":false}}],"prompt":false})";

}  // namespace

TEST(WireJson, EveryKindIsCompactWithKindFirstAndFieldsInOrder) {
  struct Row {
    net::Wire event;
    std::string json;
  };
  const Row rows[] = {
      {net::wire::Batch{{}, red_prompt()}, std::string(R"({"kind":"batch","lines":[],"pending":)") + red_prompt_json + "}"},
      {net::wire::Batch{{model::Line::plain("a"), model::Line::plain("a")}, std::nullopt},
       std::string(R"({"kind":"batch","lines":[)") + plain_a_json + "," + plain_a_json + R"(],"pending":null})"},
      {net::wire::Plaintext{4000}, R"({"kind":"plaintext","port":4000})"},
      {net::wire::NeedsTls{65535}, R"({"kind":"needstls","port":65535})"},
      {net::wire::Routed{"chat", {model::Line::plain("a")}},
       std::string(R"({"kind":"routed","pane":"chat","lines":[)") + plain_a_json + "]}"},
      {net::wire::Routed{"", {}}, R"({"kind":"routed","pane":"","lines":[]})"},
      {net::wire::Panel{"hp.bar", R"({"hp":3,"name":"Bob"})"},
       R"({"kind":"panel","plugin":"hp.bar","body":"{\"hp\":3,\"name\":\"Bob\"}"})"},
      {net::wire::PanelOff{"hp.bar"}, R"({"kind":"paneloff","plugin":"hp.bar"})"},
      {net::wire::Echo{true}, R"({"kind":"echo","off":true})"},
      {net::wire::Echo{false}, R"({"kind":"echo","off":false})"},
      {net::wire::Gmcp{}, R"({"kind":"gmcp"})"},
      {net::wire::Closed{"Disconnected."}, R"({"kind":"closed","text":"Disconnected."})"},
      {net::wire::Error{"Say \"hi\"\\ \x01\n\tgrüße 東"},
       "{\"kind\":\"error\",\"text\":\"Say \\\"hi\\\"\\\\ \\u0001\\n\\tgrüße 東\"}"},
  };
  for (const auto& row : rows) EXPECT_EQ(net::to_json(row.event), row.json);
}

TEST(WireJson, CertCarriesAllSixKeysEvenWhenUnreadable) {
  const tls::CertInfo known{"ab:cd", "CN=mud.example.org, O=Games", "CN=Games CA", "Jan  1 00:00:00 2030 GMT", true,
                            "self-signed certificate"};
  EXPECT_EQ(net::to_json(net::wire::Cert{known}),
            R"({"kind":"cert","info":{"fingerprint":"ab:cd","subject":"CN=mud.example.org, O=Games",)"
            R"("issuer":"CN=Games CA","expires":"Jan  1 00:00:00 2030 GMT","changed":true,)"
            R"("reason":"self-signed certificate"}})");
  const tls::CertInfo unreadable{"00:11", "(unreadable certificate)", "", "", false, "bad"};
  // The raw strings need the delimiter j because the subject contains a closing parenthesis
  // followed by a quote, which would end an ordinary raw string early.
  EXPECT_EQ(net::to_json(net::wire::Cert{unreadable}),
            R"j({"kind":"cert","info":{"fingerprint":"00:11","subject":"(unreadable certificate)",)j"
            R"j("issuer":"","expires":"","changed":false,"reason":"bad"}})j");
}

TEST(WireJson, InvalidUtf8InATextStillGivesValidJson) {
  // The byte 0xFF can never occur in UTF-8. It is added as a separate char because a hex escape
  // takes every hex digit after it, so the b would become part of the number.
  const std::string text = std::string("a") + '\xff' + "b";
  // The one bad byte turns into the three bytes of U+FFFD, the replacement character, and its
  // neighbours stay.
  const std::string wanted = std::string(R"({"kind":"closed","text":"a)") + "\xEF\xBF\xBD" + R"(b"})";
  EXPECT_EQ(net::to_json(net::wire::Closed{text}), wanted);
}

TEST(WireEmit, SendsInOrderAndDropsSilentlyWhenThePageHasGone) {
  std::vector<std::string> got;
  bool ended = false;
  {
    // The channel holds the only reference to its state, so the end callback runs when this block
    // closes and not after an event, not even after the closed one.
    shell::Channel channel(std::make_shared<shell::Channel::State>([&](std::string json) { got.push_back(json); },
                                                                   [&] { ended = true; }));
    net::emit(channel, net::wire::Echo{true});
    net::emit(channel, net::wire::Closed{"Disconnected."});
    EXPECT_FALSE(ended);
  }
  EXPECT_EQ(got, (std::vector<std::string>{R"({"kind":"echo","off":true})", R"({"kind":"closed","text":"Disconnected."})"}));
  EXPECT_TRUE(ended);

  // A detached channel and a delivery that fails both lose the event and nothing else.
  net::emit(shell::Channel{}, net::wire::Echo{false});
  shell::Channel failing(std::make_shared<shell::Channel::State>(
      [](std::string) { throw std::runtime_error("page gone"); }, [] {}));
  EXPECT_NO_THROW(net::emit(failing, net::wire::Error{"x"}));
}
