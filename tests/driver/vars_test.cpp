/*
 * Expands ${name} placeholders from a small document and checks the text, the returned length and
 * the logged messages. The fixture builds the document from JSON before each test and frees it
 * afterwards, while its log capture shows which errors were reported. One test swaps the
 * document's error handler for a lookup hook and has to put it back before the fixture frees the
 * document.
 */
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "driver/doc_json.h"
#include "driver/vars.h"
#include "support/LogCapture.h"

class Vars : public LogCapture {
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        ASSERT_EQ(bson_init(&doc, nullptr, 0, vmem_heap, '.', 10, json_error_callback), 0);
        // There is a member for each kind of value the tests expand, one nested name, and one with
        // an empty name, which gives ${} something to find.
        const char* json = R"({"x":5,"s":"Work","t":true,"f":false,"d":1.5,"a":[1],"o":{"k":"deep"},"":"blank"})";
        ASSERT_EQ(json_to_bson(&doc, json, strlen(json) + 1), 0);
    }
    void TearDown() override { bson_fini(&doc); }

    bson doc;
};

TEST_F(Vars, Expansions)
{
    // A placeholder ends at the first closing brace, so "${x}}" yields "5}". A dollar sign or
    // brace on its own is plain text, and an array is shown by its type number, 4.
    struct Case {
        const char* tmpl;
        const char* out;
    } cases[] = {
        {"no placeholders", "no placeholders"},
        {"a${x}b", "a5b"},
        {"${s} ${t}/${f}", "Work true/false"},
        {"${d}", "1.500000"},
        {"${a}", "<type:4>"},
        {"${o.k}", "deep"},
        {"$x {x} $", "$x {x} $"},
        {"${}", "blank"},
        {"${x}}", "5}"},
    };
    for (const Case& c : cases) {
        char out[64];
        EXPECT_EQ(vars_expand(&doc, c.tmpl, out, sizeof out), long(strlen(c.out))) << c.tmpl;
        EXPECT_STREQ(out, c.out) << c.tmpl;
        // A null buffer of size 0 only measures: the length must equal that of the real expansion.
        EXPECT_EQ(vars_expand(&doc, c.tmpl, nullptr, 0), long(strlen(c.out))) << c.tmpl;
    }
    EXPECT_TRUE(lines().empty());
}

TEST_F(Vars, ShortOutputsKeepTheFullLength)
{
    // Two bytes hold 'a' and the terminator, yet the result is 3, the length of "a5b". A caller
    // can detect truncation by comparing the result with the buffer size.
    char out[2] = {'?', '?'};
    EXPECT_EQ(vars_expand(&doc, "a${x}b", out, sizeof out), 3);
    EXPECT_EQ(out[0], 'a');
    EXPECT_EQ(out[1], '\0');
    char one[1] = {'?'};
    EXPECT_EQ(vars_expand(&doc, "${s}", one, sizeof one), 4);
    EXPECT_EQ(one[0], '\0');
}

TEST_F(Vars, FailuresNameTheirCause)
{
    struct Case {
        const char* tmpl;
        const char* message;
    } cases[] = {
        {"left ${x", "${ is missing }: ${x"},
        {"${missing}", "invalid ${ } variable: missing"},
        {"${o.none}", "invalid ${ } variable: o.none"},
    };
    for (const Case& c : cases) {
        // The duplicating form at the end of each row may log as well, so the capture is emptied
        // before the next row compares the whole list of lines.
        capture.clear();
        char out[64];
        EXPECT_EQ(vars_expand(&doc, c.tmpl, out, sizeof out), -1) << c.tmpl;
        EXPECT_EQ(lines(), std::vector<std::string>{c.message}) << c.tmpl;
        EXPECT_EQ(vars_expand_dup(&doc, c.tmpl, vmem_heap, VMEM_NOFAIL), nullptr) << c.tmpl;
    }
    bson empty;
    ASSERT_EQ(bson_init(&empty, nullptr, 0, vmem_heap, '.', 10, json_error_callback), 0);
    char out[8];
    EXPECT_EQ(vars_expand(&empty, "${}", out, sizeof out), -1);  // the empty name is looked up too
    bson_fini(&empty);
}

TEST_F(Vars, DupReturnsAHeapTextOfTheExactSize)
{
    char* text = vars_expand_dup(&doc, "${s}-${x}", vmem_heap, VMEM_NOFAIL);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "Work-5");
    vmem_free(vmem_heap, text, strlen("Work-5") + 1);  // the checked heap stops on a wrong size
    // With no document the template is copied as it stands, placeholder included; with no template
    // the result is null.
    char* plain = vars_expand_dup(nullptr, "${x}", vmem_heap, VMEM_NOFAIL);
    EXPECT_STREQ(plain, "${x}");
    vmem_strfree(vmem_heap, plain);
    EXPECT_EQ(vars_expand_dup(&doc, nullptr, vmem_heap, VMEM_NOFAIL), nullptr);
}

TEST_F(Vars, HookHearsEveryLookupAndErrorsStillReachTheLog)
{
    // Deriving from the hook record lets the callback cast the record it is given back to Seen and
    // reach names, so the lambda needs no captures.
    struct Seen : vars_hook_rec {
        std::vector<std::pair<std::string, int>> names;
    } seen;
    seen.vh_fn = [](bson*, bson_off, const char* name, int type, vars_hook_rec* rec) {
        static_cast<Seen*>(rec)->names.emplace_back(name, type);
    };
    const char* docName = "grid";
    bson_errfunc savedFunc = doc.b_errfunc;
    uintptr_t savedPrivate = doc.b_private;
    // The document's private word is about to hold the record's address, so the name that error
    // messages print moves into the record.
    seen.vh_private = reinterpret_cast<uintptr_t>(docName);
    doc.b_errfunc = vars_lookup_hook;
    doc.b_private = reinterpret_cast<uintptr_t>(&seen);

    char out[64];
    // "Work:true:deep" has 4 + 1 + 4 + 1 + 4 = 14 characters.
    EXPECT_EQ(vars_expand(&doc, "${s}:${t}:${o.k}", out, sizeof out), 14);
    EXPECT_EQ(seen.names, (std::vector<std::pair<std::string, int>>{{"s", BSON_STRING}, {"t", BSON_BOOL}, {"o.k", BSON_STRING}}));

    int64_t v = 1;
    // Type 99 is not valid, so the error passes through the hook to the log with "grid" as the
    // name. Afterwards the private word must point to the record again, or later lookups would not
    // find it.
    EXPECT_EQ(bson_add(&doc, 0, "bad", nullptr, 99, &v), EINVAL);  // reported with the document's own word
    EXPECT_EQ(doc.b_private, reinterpret_cast<uintptr_t>(&seen));
    EXPECT_TRUE(capture.contains("quiven: \"grid\", bad, unknown: invalid argument or value"));

    // The record is a local of this test, so the document must stop pointing to it before teardown
    // uses the document.
    doc.b_errfunc = savedFunc;
    doc.b_private = savedPrivate;
}

TEST_F(Vars, TemplatesFromJsonText)
{
    char out[32];
    EXPECT_EQ(json_expand_template(R"({"n":"Tessuk","c":2})", "${n} x${c}", out, sizeof out), 9);
    EXPECT_STREQ(out, "Tessuk x2");
    EXPECT_EQ(json_expand_template(R"({"n":)", "${n}", out, sizeof out), -1);
    EXPECT_TRUE(capture.contains("json decode failed"));
    EXPECT_EQ(json_expand_template("", "${n}", out, sizeof out), -1);  // empty document: no such name
}
