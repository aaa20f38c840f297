/*
 * Compares the events a CloudEnhanceSSEParser yields with expected lists. A helper cuts a byte
 * stream into pieces, decodes them, and gathers what append returns plus whatever finish still
 * holds, so one expectation can serve different cuts. Two more tests call the parser directly, for
 * a line break split across chunks and for an unfinished block that grows too large.
 */
#include "Manager/Request/CloudEnhanceSSEParser.h"

#include <gtest/gtest.h>

#include <QStringDecoder>

#include <vector>

namespace {

using Event = CloudEnhanceProgressEvent;

Event ev(const char* data, std::optional<QString> id = std::nullopt, std::optional<QString> name = std::nullopt)
{
    return Event{std::move(id), std::move(name), QString::fromUtf8(data)};
}

// Feeds the stream's bytes in pieces of `step` through a stateful UTF-8 decoder, as a stream
// does, then ends it.
std::vector<Event> feed(const QByteArray& bytes, qsizetype step)
{
    CloudEnhanceSSEParser parser;
    QStringDecoder decoder(QStringDecoder::Utf8);
    std::vector<Event> events;
    // `step` must be positive or the loop would not advance; mid() shortens the last piece when
    // fewer bytes remain.
    for (qsizetype at = 0; at < bytes.size(); at += step) {
        for (const Event& e : parser.append(decoder(bytes.mid(at, step))))
            events.push_back(e);
    }
    // A block with no closing blank line comes out only here: "data: a\n\ndata: z" gives "a" from
    // append and "z" from finish.
    if (auto last = parser.finish())
        events.push_back(*last);
    return events;
}

struct Case {
    const char* name;
    QByteArray stream;
    std::vector<Event> events;
};

} // namespace

TEST(CloudEnhanceSSEParserTest, WholeAndByteByByteGiveTheSameEvents)
{
    const Case cases[] = {
        {"crlf-lines", "data: a\r\n\r\ndata: b\r\n\r\n", {ev("a"), ev("b")}},
        {"last-id-wins", "id: 1\nid: 2\ndata: x\n\n", {ev("x", "2")}},
        {"event-and-data-lines", "event: progress\ndata: a\ndata: b\n\n", {ev("a\nb", std::nullopt, "progress")}},
        {"no-space-after-colon", "data:x\n\n", {ev("x")}},
        {"only-one-space-removed", "data:  x\n\n", {ev(" x")}},
        {"colons-stay-in-value", "data: {\"a\":\"b:c\"}\n\n", {ev("{\"a\":\"b:c\"}")}},
        {"bare-data-line", "data\n\n", {ev("")}},
        {"comment-only", ": keep-alive\n\n", {}},
        {"id-only-block-not-inherited", "id: 5\n\ndata: y\n\n", {ev("y")}},
        {"retry-ignored", "retry: 3000\n\n", {}},
        {"field-names-exact", "DATA: x\n\nData: x\n\ndata : x\n\n", {}},
        {"lone-cr-is-text", "data: x\rdata: y\n\n", {ev("x\rdata: y")}},
        {"three-line-feeds", "data: a\n\n\ndata: b\n\n", {ev("a"), ev("b")}},
        {"unterminated-last-block", "data: a\n\ndata: z", {ev("a"), ev("z")}},
        {"trailing-cr-at-end", "data: z\r", {ev("z\r")}},
        {"done-marker", "data: [DONE]\n\n", {ev("[DONE]")}},
        {"multibyte-characters", "data: \xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xac\n\n", {ev("\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xac")}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(feed(c.stream, c.stream.size() + 1), c.events) << c.name << " whole";
        EXPECT_EQ(feed(c.stream, 1), c.events) << c.name << " byte by byte";
    }
}

TEST(CloudEnhanceSSEParserTest, LineBreakSplitBetweenChunksEndsTheBlockOnlyWhenComplete)
{
    CloudEnhanceSSEParser parser;
    // The second break is only half there. A lone CR counts as text, so the parser cannot end
    // block "a" until the LF opening the next chunk completes the pair.
    EXPECT_TRUE(parser.append("data: a\r\n\r").isEmpty());
    EXPECT_EQ(parser.append("\ndata: b\r\n\r\n"), (QList<Event>{ev("a"), ev("b")}));
    EXPECT_EQ(parser.finish(), std::nullopt);
}

TEST(CloudEnhanceSSEParserTest, AnUnfinishedBlockPastTheCapOverflows)
{
    CloudEnhanceSSEParser parser;
    // One piece is 6 + 1048576 + 1 = 1048583 characters and ends its line but not its block; a
    // further line feed completes it.
    const QString piece = QStringLiteral("data: ") + QString(1024 * 1024, QLatin1Char('x')) + QLatin1Char('\n');
    // Complete blocks never count against the cap, however many arrive.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(parser.append(piece + QLatin1Char('\n')).size(), 1);
    EXPECT_FALSE(parser.overflowed());
    // Without blank lines the eight pieces form a single block of 8388664 characters. Each append
    // must return nothing, including the one that crosses the cap.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(parser.append(piece).isEmpty());
    EXPECT_TRUE(parser.overflowed());
}
