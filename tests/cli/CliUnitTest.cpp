// The command line's own pieces that need no network: arguments, targets, JSON text.
#include <gtest/gtest.h>

#include <cstdio>

#include "cli/CliArguments.h"
#include "cli/JsonWriter.h"
#include "cli/TargetText.h"

namespace {

using cli::CliArguments;
using cli::CommandKind;

TEST(CliArguments, Accepted) {
    struct Case {
        std::vector<std::string> args;
        CommandKind kind;
        bool json;
        std::vector<std::string> targets;
        std::string file;
    };
    const std::vector<Case> table = {
        {{"test", "a", "b:81", "--json"}, CommandKind::Test, true, {"a", "b:81"}, ""},
        {{"test", "--json", "--", "-odd"}, CommandKind::Test, true, {"-odd"}, ""},
        {{"trace", "a:https", "--max-hops=1", "--probes", "10", "--reference", "5000"}, CommandKind::Trace, false, {"a:https"}, ""},
        {{"list", "x.srt", "--run"}, CommandKind::List, false, {}, "x.srt"},
        {{"add", "x.srt", "h", "--unchecked"}, CommandKind::Add, false, {"h"}, "x.srt"},
        {{"trace", "h", "--help"}, CommandKind::Help, false, {}, ""},
        {{"--version"}, CommandKind::Version, false, {}, ""},
    };
    for (const Case& c : table) {
        const CliArguments a = cli::parseArguments(c.args);
        EXPECT_EQ(a.kind, c.kind) << c.args[0];
        EXPECT_EQ(a.json, c.json);
        EXPECT_EQ(a.targets, c.targets);
        EXPECT_EQ(a.file, c.file);
    }
    const CliArguments trace = cli::parseArguments({"trace", "a", "--max-hops=1", "--probes", "10", "--reference", "10"});
    EXPECT_EQ(trace.maxHops, 1);
    EXPECT_EQ(trace.probes, 10);
    EXPECT_EQ(trace.referenceMs, 10);
    EXPECT_TRUE(cli::parseArguments({"list", "x.srt", "--run"}).run);
    EXPECT_TRUE(cli::parseArguments({"add", "x.srt", "h", "--unchecked"}).unchecked);
}

TEST(CliArguments, Refused) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> table = {
        {{}, "no command given"},
        {{"scan"}, "unknown command 'scan'"},
        {{"test"}, "at least one TARGET"},
        {{"trace"}, "exactly one TARGET"},
        {{"trace", "a", "b"}, "exactly one TARGET"},
        {{"trace", "a", "--max-hops", "0"}, "--max-hops: Enter an integer between 1 and 255."},
        {{"trace", "a", "--max-hops", "256"}, "--max-hops: Enter an integer between 1 and 255."},
        {{"trace", "a", "--probes", "11"}, "--probes: Enter an integer between 1 and 10."},
        {{"trace", "a", "--reference", "9"}, "--reference: Enter an integer between 10 and 5000."},
        {{"trace", "a", "--reference", "1e3"}, "--reference: Enter an integer."},
        {{"trace", "a", "--probes", " 3"}, "--probes: Enter an integer."},
        {{"trace", "a", "--probes"}, "--probes: a value is missing"},
        {{"trace", "a", "--max-hops", "99999999999999999999"}, "--max-hops: Enter an integer."},
        {{"test", "a", "--max-hops", "3"}, "unknown option '--max-hops' for 'test'"},
        {{"list", "x.srt", "--unchecked"}, "unknown option '--unchecked'"},
        {{"list", "x.srt", "--run=yes"}, "--run takes no value"},
        {{"add", "x.srt"}, "FILE.srt and one TARGET"},
        {{"list"}, "exactly one FILE.srt"},
    };
    for (const auto& [args, message] : table) {
        try {
            cli::parseArguments(args);
            ADD_FAILURE() << "accepted: " << (args.empty() ? "" : args[0]);
        } catch (const cli::UsageError& e) {
            EXPECT_NE(std::string(e.what()).find(message), std::string::npos) << e.what();
        }
    }
}

TEST(CliTargets, PortsFromTargets) {
    cli::CliCatalogue catalogue;
    const std::vector<std::pair<std::string, int>> table = {
        {"h", 80}, {"h:81", 81}, {"h:0", 0}, {"h:65535", 65535}, {"h:https", 443}, {"h:ssh", 22},
        {"h:65536", -1}, {"h:-1", -1}, {"h:8x", -1}, {"h: 80", -1}, {"h:no-such-service-name", -1},
        {"h:", -1}, {":80", -1}, {"", -1},
    };
    for (const auto& [text, port] : table) {
        try {
            const cli::Target t = cli::splitTarget(text);
            EXPECT_EQ(t.host, "h");
            EXPECT_EQ(cli::targetPort(t, catalogue), port) << text;
        } catch (const cli::UsageError& e) {
            EXPECT_EQ(port, -1) << text << ": " << e.what();
        }
    }
}

TEST(CliJson, Quoting) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"plain", "\"plain\""},
        {"a\"b\\c", "\"a\\\"b\\\\c\""},
        {"line\nfeed\ttab", "\"line\\nfeed\\ttab\""},
        {std::string("nul\0x", 5), "\"nul\\u0000x\""},
        {"\x7f", "\"\\u007f\""},
        {"caf\xc3\xa9", "\"caf\xc3\xa9\""},             // valid UTF-8 passes unchanged
        {"\xe2\x82\xac", "\"\xe2\x82\xac\""},           // three-byte sequence
        {"bad\xe9", "\"bad\\ufffd\""},                  // an 8-bit byte is not UTF-8
        {"\xc0\xaf", "\"\\ufffd\\ufffd\""},             // an overlong form is refused
        {"\xed\xa0\x80", "\"\\ufffd\\ufffd\\ufffd\""},  // so is a surrogate
    };
    for (const auto& [text, quoted] : table) EXPECT_EQ(cli::JsonWriter::quoted(text), quoted);
}

TEST(CliJson, FinishClosesWhatIsOpen) {
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = open_memstream(&buffer, &size);
    cli::JsonWriter json(out);
    json.beginObject();
    json.key("hops");
    json.beginArray();
    json.beginObject();
    json.key("hop");
    json.value(std::int64_t{1});
    json.key("probes");
    json.beginArray();
    json.beginObject();
    json.key("rtt_ms");  // interrupted before the value
    json.finish();
    std::fclose(out);
    EXPECT_EQ(std::string(buffer, size), "{\"hops\": [\n{\"hop\": 1, \"probes\": [{\"rtt_ms\": null}]}]}\n");
    std::free(buffer);
}

}  // namespace
