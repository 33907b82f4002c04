// The three page models driven without Qt: loading, the change flags, and what a Save sends or refuses.
#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "config/ConfTexts.h"
#include "config/MailPageModel.h"
#include "config/MainPageModel.h"
#include "config/SmsPageModel.h"
#include "config/tests/FakeParamSource.h"

namespace {

using Pairs = std::vector<std::string>;

// What PrepareSave gives, in one comparable text: the pairs, or "refused: <text> [<caption>]".
std::string Describe(const SaveRequest& request) {
    // A refused request is described by its refusal alone, and any pairs it still holds are left
    // out, so a case that expects a refusal does not depend on them.
    if (request.refused)
        return "refused: " + request.refusal.text + " [" + request.refusal.caption + "]";
    // The separator goes only between pairs: {"log:0", "time:500"} gives "log:0 | time:500", and
    // no pairs give "", which the tests read as nothing to send.
    std::string text;
    for (const std::string& pair : request.pairs)
        text += (text.empty() ? "" : " | ") + pair;
    return text;
}

// Builds the same text Describe gives for a refusal, so expected and actual outcomes compare as
// plain strings; Refused(conf_text::kBadPort, "Hiba") matches a request refused with that text and
// caption.
std::string Refused(const char* text, const char* caption) {
    return std::string("refused: ") + text + " [" + caption + "]";
}

// ---- connection probe ------------------------------------------------------------------------------

TEST(ProbeConnectionTest, ConnectsOnlyWhenTheProbeFails) {
    // A source made without `connected` throws ErrNotConnected for every key until Reconnect is
    // called, so the probe fails and exactly one reconnect follows.
    FakeParamSource fresh({});
    ProbeConnection(fresh);
    EXPECT_EQ(1, fresh.reconnects);

    // Connected and answering the probe key: the probe succeeds, and no reconnect is made.
    FakeParamSource connected({{"sms_support", "1"}}, true);
    ProbeConnection(connected);
    EXPECT_EQ(0, connected.reconnects);

    // A gateway without a phone answers the probe with an error: the page connects again and reads on.
    FakeParamSource noPhone({}, true);
    // ErrNotSupported on the probe key counts as a failed probe in the same way as not being
    // connected.
    noPhone.Fail("sms_support", ErrNotSupported);
    ProbeConnection(noPhone);
    EXPECT_EQ(1, noPhone.reconnects);
}

// ---- numbers ---------------------------------------------------------------------------------------

TEST(IsNumberInRangeTest, TakesOnlyPlainDecimalNumbersWithinTheBounds) {
    // Bounds are inclusive. "00080" passes but "000080" does not, although both hold 80, so the
    // length of the text counts as well as its value.
    const struct {
        const char* text;
        long low;
        long high;
        bool expected;
    } cases[] = {
        {"1", 1, 65535, true},
        {"65535", 1, 65535, true},
        {"00080", 1, 65535, true},
        {"0", 1, 65535, false},
        {"65536", 1, 65535, false},
        {"000080", 1, 65535, false},
        {"", 1, 65535, false},
        {"-1", -5, 5, false},
        {" 1", 1, 65535, false},
        {"1e3", 1, 65535, false},
        // Numbers no integer holds are out of range, never an exception.
        {"99999999999999999999", 1, 65535, false},
        {"99999999999999999999", 0, std::numeric_limits<long>::max(), false},
        {"9223372036854775808", 0, std::numeric_limits<long>::max(), false},
        {"9223372036854775807", 0, std::numeric_limits<long>::max(), true},
    };
    // The trace names the text, since many cases share the same bounds.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expected, IsNumberInRange(c.text, c.low, c.high));
    }
}

// ---- main page -------------------------------------------------------------------------------------

FakeParamSource MainGateway() {
    // Not connected, so the page's first query throws and the page reconnects before it reads
    // these five keys.
    return FakeParamSource({{"xsd_location", "/opt/nolix/"},
                            {"gtw_port", "39422"},
                            {"gtw_version", "1.0.0.0"},
                            {"gtw_loglevel", "2"},
                            {"gtw_timeout", "30000"}});
}

TEST(MainPageModelTest, LoadFillsTheFieldsAndLeavesSaveDisabled) {
    FakeParamSource gateway = MainGateway();
    MainPageModel page;
    // The order of queries shows the probe key first, then the five keys in the order the page
    // fills its fields.
    EXPECT_EQ(MainPageModel::LoadResult::Kind::Loaded, page.Load(gateway).kind);
    EXPECT_EQ(
        (Pairs{"sms_support", "xsd_location", "gtw_port", "gtw_version", "gtw_loglevel", "gtw_timeout"}),
        gateway.asked);
    EXPECT_EQ("/opt/nolix/", page.Text(MainPageModel::SchemaPath));
    EXPECT_EQ("39422", page.Text(MainPageModel::Port));
    // A loaded value longer than the typing limit is kept whole.
    EXPECT_EQ("30000", page.Text(MainPageModel::Timeout));
    EXPECT_EQ("2", page.Text(MainPageModel::LogLevel));
    EXPECT_EQ("1.0.0.0", page.Version());
    // Nothing has been edited since the load, so Save stays disabled and PrepareSave gives no
    // pairs.
    EXPECT_FALSE(page.SaveEnabled());
    EXPECT_EQ("", Describe(page.PrepareSave()));
}

TEST(MainPageModelTest, AFailedReadShowsTheWholeErrorTextAndLeavesTheRestEmpty) {
    FakeParamSource gateway = MainGateway();
    // gtw_version is read after xsd_location and gtw_port and before the log level and time-out,
    // so the two fields read before it keep their values and the ones after it stay empty.
    gateway.Fail("gtw_version", ErrNotConnected);
    MainPageModel page;
    const MainPageModel::LoadResult result = page.Load(gateway);
    ASSERT_EQ(MainPageModel::LoadResult::Kind::Error, result.kind);
    // The same exception the fake throws, with the same code, module, procedure, line and key, so
    // that its what() text matches. The error text adds a rule of 49 dashes and the code, module,
    // procedure and line under a Hungarian heading.
    const NolixExcept thrown(ErrNotConnected, SourceLocation("gtw_conn", "NULL", 92),
                             StrVector("gtw_version"));
    EXPECT_EQ(std::string(thrown.what()) + "\n" + std::string(49, '-') +
                  "\n\nKiegészítő információk:\nHibakód:\t11008\nModul:\tgtw_conn\nEljárás:\tNULL\nSor:\t92",
              result.errorText);
    EXPECT_EQ("39422", page.Text(MainPageModel::Port));
    EXPECT_EQ("", page.Text(MainPageModel::LogLevel));
    EXPECT_EQ("", page.Text(MainPageModel::Timeout));
}

TEST(MainPageModelTest, TheErrorTextIsNotCutAt512Characters) {
    MainPageModel page;
    // Every query throws, and Reconnect does nothing, so both the probe and the first real read
    // fail with the 600-character key.
    struct LongKeySource : ParamSource {
        std::string GetParam(const std::string&) override {
            throw NolixExcept(ErrNotSupported, SourceLocation("gtw_conn", "NULL", 92),
                              StrVector(std::string(600, 'k')));
        }
        void Reconnect() override {}
    } longKey;
    const std::string text = page.Load(longKey).errorText;
    // The whole key and the last detail line must both be present, so the text is kept whole at
    // any length.
    EXPECT_NE(std::string::npos, text.find(std::string(600, 'k')));
    EXPECT_NE(std::string::npos, text.find("Sor:\t92"));
}

TEST(MainPageModelTest, AFailureThatIsNotOursEndsTheProgram) {
    FakeParamSource gateway = MainGateway();
    // A runtime_error is not a NolixExcept, and Load reports it as a lost connection rather than
    // as an error with a text.
    gateway.FailForeign("gtw_port");
    MainPageModel page;
    EXPECT_EQ(MainPageModel::LoadResult::Kind::ConnectionLost, page.Load(gateway).kind);
}

// One Save case: the edits, applied in order after a load, and the Describe text expected from
// PrepareSave.
struct MainSaveCase {
    const char* name;
    std::vector<std::pair<MainPageModel::Field, std::string>> edits;
    std::string expected;
};

TEST(MainPageModelTest, SaveSendsTheChangedFieldsOrRefusesWhatTheWriterWouldRefuse) {
    using M = MainPageModel;
    // Pairs go out in the order log, time, port, xpath whatever the order of the edits. An emptied
    // time-out or log level sends "--", while an emptied port is refused.
    const MainSaveCase cases[] = {
        {"port only", {{M::Port, "4000"}}, "port:4000"},
        {"emptied port", {{M::Port, ""}}, Refused(conf_text::kBadPort, "Hiba")},
        {"schema path with blanks, unquoted", {{M::SchemaPath, "/opt/My Schemas"}}, "xpath:/opt/My Schemas"},
        {"all four in the fixed order",
         {{M::SchemaPath, "/s"}, {M::Port, "1"}, {M::Timeout, "500"}, {M::LogLevel, "0"}},
         "log:0 | time:500 | port:1 | xpath:/s"},
        {"edited back to the loaded value still counts",
         {{M::Port, "4000"}, {M::Port, "39422"}},
         "port:39422"},
        {"largest values",
         {{M::Port, "65535"}, {M::Timeout, "30000"}, {M::LogLevel, "9"}},
         "log:9 | time:30000 | port:65535"},
        {"emptied time-out and log level", {{M::Timeout, ""}, {M::LogLevel, ""}}, "log:-- | time:--"},
        {"port 0", {{M::Port, "0"}}, Refused(conf_text::kBadPort, "Hiba")},
        {"port 65536", {{M::Port, "65536"}}, Refused(conf_text::kBadPort, "Hiba")},
        {"port with a sign", {{M::Port, "+80"}}, Refused(conf_text::kBadPort, "Hiba")},
        {"time-out 499", {{M::Timeout, "499"}}, Refused(conf_text::kBadTimeout, "Hiba")},
        {"time-out 30001", {{M::Timeout, "30001"}}, Refused(conf_text::kBadTimeout, "Hiba")},
        {"log level 10", {{M::LogLevel, "10"}}, Refused(conf_text::kBadLogLevel, "Hiba")},
        {"log level letter", {{M::LogLevel, "x"}}, Refused(conf_text::kBadLogLevel, "Hiba")},
    };
    // A fresh source and page for each case, so edits never carry over from one case to the next.
    for (const MainSaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeParamSource gateway = MainGateway();
        MainPageModel page;
        page.Load(gateway);
        for (const auto& [field, text] : c.edits)
            page.Edit(field, text);
        // Every case edits something, and Save is enabled even when the edit restores the loaded
        // value or would be refused.
        EXPECT_TRUE(page.SaveEnabled());
        EXPECT_EQ(c.expected, Describe(page.PrepareSave()));
    }
}

// ---- reading the gateway ---------------------------------------------------------------------------

TEST(PageReadingTest, NothingCanBeSavedWhileReadingAndAMissingVersionIsUnknown) {
    MainPageModel page;
    // While reading, edits are still taken, but Save stays disabled and no version is shown.
    page.BeginReading();
    EXPECT_TRUE(page.Reading());
    page.Edit(MainPageModel::Port, "4000");
    EXPECT_FALSE(page.SaveEnabled());
    EXPECT_EQ("", page.ShownVersion());

    // The read model takes the page's place.
    FakeParamSource noGateway({});
    // The probe fails, the page reconnects, and then xsd_location fails, so gtw_version is never
    // read and the version is shown as "ismeretlen".
    noGateway.Fail("xsd_location", ErrNotConnected);
    MainPageModel loaded;
    loaded.Load(noGateway);
    // Assigning a loaded model replaces the whole page, its reading state included.
    page = loaded;
    EXPECT_FALSE(page.Reading());
    EXPECT_EQ("ismeretlen", page.ShownVersion());

    FakeParamSource gateway = MainGateway();
    // A later successful load on the same page replaces the unknown version with the one it read.
    page.Load(gateway);
    EXPECT_EQ("1.0.0.0", page.ShownVersion());
}

// ---- the Save flow, common to every page ---------------------------------------------------------------

struct RecordingRunner {
    // Every run returns this outcome. `runs` keeps the pairs of each call, so a test can check
    // whether the writer ran at all.
    XmlgenOutcome outcome;
    std::vector<Pairs> runs;
    XmlgenRunner Runner() {
        // Captures `this`, so the runner must not outlive the RecordingRunner it came from.
        return [this](const Pairs& pairs) {
            runs.push_back(pairs);
            return outcome;
        };
    }
};

TEST(PageSaveTest, TheWriterHoldsThePageAndOnlyAnExitZeroClearsTheFlags) {
    struct Case {
        const char* name;
        XmlgenOutcome outcome;
        PageMessage::Kind kind;
        std::string text;
        std::string caption;
        bool saved;
    };
    // Exit 0 gives the restart notice. A non-zero exit gives the writer's output when it has any,
    // and otherwise kWriterFailed with the code in parentheses, -1 included. When the first field
    // is false, the second field is appended to "CreateProcess failed." under the caption
    // "dorvuConf".
    const Case cases[] = {
        {"success", {true, "", 0, ""}, PageMessage::Kind::Info, conf_text::kRestartNeeded, "Info", true},
        {"writer failed with a message",
         {true, "", 1, "Bad parameter in param list pos=2 value=port:0\n"},
         PageMessage::Kind::Error,
         "Bad parameter in param list pos=2 value=port:0\n",
         conf_text::kErrorBoxCaption,
         false},
        {"writer failed silently",
         {true, "", 2, ""},
         PageMessage::Kind::Error,
         std::string(conf_text::kWriterFailed) + " (2)",
         conf_text::kErrorBoxCaption,
         false},
        {"killed writer",
         {true, "", -1, ""},
         PageMessage::Kind::Error,
         std::string(conf_text::kWriterFailed) + " (-1)",
         conf_text::kErrorBoxCaption,
         false},
        {"not started",
         {false, "\n/opt/nolix\nNo such file or directory", -1, ""},
         PageMessage::Kind::Error,
         "CreateProcess failed.\n/opt/nolix\nNo such file or directory",
         "dorvuConf",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeParamSource gateway = MainGateway();
        MainPageModel page;
        page.Load(gateway);
        page.Edit(MainPageModel::Port, "4000");
        // The status line is empty until a save begins.
        EXPECT_EQ("", page.StatusText());

        // The writer runs elsewhere: until it ends, the page takes no edit and no second Save and says
        // that it saves.
        const SaveRequest request = page.BeginSave();
        EXPECT_EQ("port:4000", Describe(request));
        EXPECT_TRUE(page.Saving());
        EXPECT_FALSE(page.Editable());
        EXPECT_FALSE(page.SaveEnabled());
        EXPECT_EQ(conf_text::kSaving, page.StatusText());

        // EndSave takes the outcome the writer produced and turns it into the message to show,
        // ending the saving state in every case.
        const PageMessage message = page.EndSave(c.outcome);
        EXPECT_EQ(c.kind, message.kind);
        EXPECT_EQ(c.text, message.text);
        EXPECT_EQ(c.caption, message.caption);
        EXPECT_FALSE(page.Saving());
        EXPECT_TRUE(page.Editable());
        EXPECT_EQ("", page.StatusText());
        // Only a successful write clears the change flags. After a failure Save stays enabled and
        // the same pair is prepared again, so the user can try once more.
        EXPECT_EQ(!c.saved, page.SaveEnabled());
        EXPECT_EQ(c.saved ? "" : "port:4000", Describe(page.PrepareSave()));
    }
}

TEST(PageSaveTest, ARefusedSaveRunsNothingAndKeepsTheFlags) {
    FakeParamSource gateway = MainGateway();
    MainPageModel page;
    page.Load(gateway);
    // 99999 lies above 65535, so the port check refuses it before anything is run.
    page.Edit(MainPageModel::Port, "99999");
    // The outcome would count as a success, so only the empty record of runs can show that the
    // refusal came before the writer.
    RecordingRunner runner{{true, "", 0, ""}, {}};
    // Save takes the runner itself, and a refusal comes back as a message with the refusal's text.
    const PageMessage message = page.Save(runner.Runner());
    EXPECT_EQ(conf_text::kBadPort, message.text);
    EXPECT_TRUE(runner.runs.empty());
    EXPECT_TRUE(page.SaveEnabled());
    EXPECT_FALSE(page.Saving());
    EXPECT_TRUE(page.Editable());
}

// ---- e-mail page -----------------------------------------------------------------------------------

FakeParamSource MailGateway(const std::string& server, const std::string& auth, const std::string& user) {
    // The port is always 25 and the version is always present, so only the server, the
    // authentication type and the user vary from case to case.
    return FakeParamSource({{"gtw_version", "1.0.0.0"},
                            {"gtw_smtp_server", server},
                            {"gtw_smtp_port", "25"},
                            {"gtw_smtp_auth", auth},
                            {"gtw_smtp_user", user}});
}

TEST(MailPageModelTest, LoadChoosesTheEntryAndShowsTheUserOnlyForAnAuthentication) {
    using A = MailPageModel::Auth;
    // An empty type selects None, PLAIN and LOGIN select their entries, and an unknown type such
    // as CRAM-MD5 selects nothing and hides the user.
    const struct {
        const char* auth;
        A selection;
        const char* user;
    } cases[] = {{"", A::None, ""},
                 {"PLAIN", A::Plain, "bob"},
                 {"LOGIN", A::Login, "bob"},
                 {"CRAM-MD5", A::Unselected, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.auth);
        FakeParamSource gateway = MailGateway("mail.example.org", c.auth, "bob");
        MailPageModel page;
        page.Load(gateway);
        EXPECT_EQ(c.selection, page.Selection());
        EXPECT_EQ(c.user, page.Text(MailPageModel::User));
        EXPECT_EQ("mail.example.org", page.Text(MailPageModel::Server));
        EXPECT_EQ("25", page.Text(MailPageModel::Port));
        // A password is never loaded, so that field always starts empty.
        EXPECT_EQ("", page.Text(MailPageModel::Password));
        // All three fields start disabled, even when a type was loaded; only picking an entry
        // enables them.
        for (auto field : {MailPageModel::User, MailPageModel::Password, MailPageModel::PasswordAgain})
            EXPECT_FALSE(page.Enabled(field));
        EXPECT_FALSE(page.SaveEnabled());
        EXPECT_EQ("", Describe(page.PrepareSave()));
    }
}

TEST(MailPageModelTest, PickingAnEntryEnablesAndEmptiesTheFieldsItNeeds) {
    using M = MailPageModel;
    FakeParamSource gateway = MailGateway("mail.example.org", "LOGIN", "bob");
    MailPageModel page;
    page.Load(gateway);

    // Picking Login again, though LOGIN was loaded, enables the user and both password fields.
    page.PickAuth(M::Auth::Login);
    for (auto field : {M::User, M::Password, M::PasswordAgain})
        EXPECT_TRUE(page.Enabled(field));
    page.Edit(M::Password, "secret");
    page.Edit(M::PasswordAgain, "secret");

    // Switching to Plain keeps the user name but empties and disables both password fields.
    page.PickAuth(M::Auth::Plain);
    EXPECT_TRUE(page.Enabled(M::User));
    EXPECT_EQ("bob", page.Text(M::User));
    for (auto field : {M::Password, M::PasswordAgain}) {
        EXPECT_FALSE(page.Enabled(field));
        EXPECT_EQ("", page.Text(field));
    }

    // None empties and disables all three fields, the user name included.
    page.PickAuth(M::Auth::None);
    for (auto field : {M::User, M::Password, M::PasswordAgain}) {
        EXPECT_FALSE(page.Enabled(field));
        EXPECT_EQ("", page.Text(field));
    }
}

struct MailStep {
    // A step either types `text` into `field` or picks `auth`; the member the kind does not use
    // holds a placeholder.
    enum Kind { Edit, Pick } kind;
    MailPageModel::Field field;
    std::string text;
    MailPageModel::Auth auth;
};
// The auth member is unused for an edit and holds Unselected.
MailStep Type(MailPageModel::Field field, std::string text) {
    return {MailStep::Edit, field, std::move(text), MailPageModel::Auth::Unselected};
}
// The field and text members are unused for a pick and hold Server and an empty string.
MailStep Pick(MailPageModel::Auth auth) {
    return {MailStep::Pick, MailPageModel::Server, "", auth};
}

TEST(MailPageModelTest, SaveSendsWhatTheWriterStoresOrRefusesWithTheReason) {
    using M = MailPageModel;
    using A = MailPageModel::Auth;
    // The server pair sent whenever the loaded server goes out unchanged alongside other changes.
    const std::string host = "smhost:mail.example.org";
    // Pairs go out in the order satype, sapsw, sausr, smhost, smport, and "--" removes a setting.
    // When several checks fail, the password check comes before the user check. Typing only the
    // first password does not enable Save.
    const struct {
        const char* name;
        const char* server;  // loaded
        const char* auth;    // loaded
        std::vector<MailStep> steps;
        std::string expected;
        bool saveEnabled;
    } cases[] = {
        {"nothing changed", "mail.example.org", "LOGIN", {}, "", false},
        {"first password alone", "mail.example.org", "LOGIN", {Type(M::Password, "x")}, "", false},
        {"none picked",
         "mail.example.org",
         "LOGIN",
         {Pick(A::None)},
         "satype:-- | sapsw:-- | sausr:-- | " + host,
         true},
        {"plain picked with the loaded user",
         "mail.example.org",
         "LOGIN",
         {Pick(A::Plain)},
         "satype:PLAIN | sapsw:-- | sausr:bob | " + host,
         true},
        // The user was loaded, not typed: it still goes with the new type, or the writer would store
        // neither.
        {"login picked over plain keeps the loaded user",
         "mail.example.org",
         "PLAIN",
         {Pick(A::Login), Type(M::Password, "pw"), Type(M::PasswordAgain, "pw")},
         "satype:LOGIN | sapsw:pw | sausr:bob | " + host,
         true},
        {"login with a user name holding a blank",
         "mail.example.org",
         "",
         {Pick(A::Login), Type(M::User, "al ice"), Type(M::Password, "p w"), Type(M::PasswordAgain, "p w")},
         "satype:LOGIN | sapsw:p w | sausr:al ice | " + host,
         true},
        {"login, passwords typed only once keep the stored one",
         "mail.example.org",
         "LOGIN",
         {Pick(A::Login), Type(M::User, "carol"), Type(M::Password, "a"), Type(M::PasswordAgain, "a"),
          Type(M::User, "dave")},
         "satype:LOGIN | sapsw:a | sausr:dave | " + host,
         true},
        {"plain without a user",
         "mail.example.org",
         "",
         {Pick(A::Plain)},
         Refused(conf_text::kNoUserName, "Error"),
         true},
        {"login without a user",
         "mail.example.org",
         "",
         {Pick(A::Login), Type(M::Password, "a"), Type(M::PasswordAgain, "a")},
         Refused(conf_text::kNoUserName, "Error"),
         true},
        {"login with one password empty, no user: the password comes first",
         "mail.example.org",
         "",
         {Pick(A::Login), Type(M::Password, "a")},
         Refused(conf_text::kPasswordRequired, "Error"),
         true},
        {"login without a password",
         "mail.example.org",
         "LOGIN",
         {Pick(A::Login)},
         Refused(conf_text::kPasswordRequired, "Error"),
         true},
        {"different passwords",
         "mail.example.org",
         "LOGIN",
         {Pick(A::Login), Type(M::Password, "a"), Type(M::PasswordAgain, "b")},
         Refused(conf_text::kPasswordMismatch, "Hiba"),
         true},
        {"port 587 goes with the server",
         "mail.example.org",
         "LOGIN",
         {Type(M::Port, "587")},
         host + " | smport:587",
         true},
        {"emptied port",
         "mail.example.org",
         "",
         {Type(M::Port, "")},
         Refused(conf_text::kBadSmtpPort, "Hiba"),
         true},
        {"port out of range",
         "mail.example.org",
         "",
         {Type(M::Port, "65536")},
         Refused(conf_text::kBadSmtpPort, "Hiba"),
         true},
        {"new server",
         "mail.example.org",
         "",
         {Type(M::Server, "relay.example.org")},
         "smhost:relay.example.org",
         true},
        {"emptied server removes the mail settings",
         "mail.example.org",
         "LOGIN",
         {Type(M::Server, "")},
         "smhost:--",
         true},
        {"emptied server with a port",
         "mail.example.org",
         "",
         {Type(M::Server, ""), Type(M::Port, "25")},
         Refused(conf_text::kNoSmtpServer, "Hiba"),
         true},
        {"authentication without a server",
         "",
         "",
         {Pick(A::Plain), Type(M::User, "bob")},
         Refused(conf_text::kNoSmtpServer, "Hiba"),
         true},
        // An empty server the user did not type is not sent: "smhost:--" would remove the mail settings
        // of a file the page could not read.
        {"no authentication without a server",
         "",
         "",
         {Pick(A::None)},
         "satype:-- | sapsw:-- | sausr:--",
         true},
        {"no authentication, server emptied by the user",
         "mail.example.org",
         "LOGIN",
         {Type(M::Server, ""), Pick(A::None)},
         "satype:-- | sapsw:-- | sausr:-- | smhost:--",
         true},
        {"unknown loaded type is left alone",
         "mail.example.org",
         "CRAM-MD5",
         {Type(M::Port, "2525")},
         host + " | smport:2525",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case loads "bob" as the user, so cases that pick an entry without typing a user
        // show whether the loaded one is sent.
        FakeParamSource gateway = MailGateway(c.server, c.auth, "bob");
        MailPageModel page;
        page.Load(gateway);
        // Steps run in order, so a later edit or pick can undo an earlier one.
        for (const MailStep& step : c.steps) {
            if (step.kind == MailStep::Pick)
                page.PickAuth(step.auth);
            else
                page.Edit(step.field, step.text);
        }
        EXPECT_EQ(c.saveEnabled, page.SaveEnabled());
        EXPECT_EQ(c.expected, Describe(page.PrepareSave()));
    }
}

// ---- SMS page --------------------------------------------------------------------------------------

FakeParamSource SmsGateway(const std::string& deviceName) {
    // The version is read before gsm_port, so it survives when the gateway refuses the port.
    return FakeParamSource(
        {{"gtw_version", "1.0.0.0"}, {"gsm_port", "/dev/ttyUSB0"}, {"gsm_name", deviceName}});
}

TEST(SmsPageModelTest, LoadShowsThePortAndEnablesThePinForADevice) {
    FakeParamSource gateway = SmsGateway("my phone");
    SmsPageModel page;
    page.Load(gateway);
    EXPECT_EQ("/dev/ttyUSB0", page.ComPort());
    EXPECT_EQ("my phone", page.Text(SmsPageModel::DeviceName));
    EXPECT_EQ("", page.Text(SmsPageModel::Pin));
    // A named device enables the PIN fields, which start empty because a PIN is never loaded.
    EXPECT_TRUE(page.PinEnabled());
    EXPECT_FALSE(page.SaveEnabled());

    // Without a phone the gateway refuses gsm_port, and the reading stops there.
    FakeParamSource noPhone = SmsGateway("UNKNOWN");
    // ErrNotSupported on gsm_port ends the load there: the device name is not read and the PIN
    // stays disabled, while the version read before it is kept.
    noPhone.Fail("gsm_port", ErrNotSupported);
    SmsPageModel empty;
    empty.Load(noPhone);
    EXPECT_EQ("1.0.0.0", empty.Version());
    EXPECT_EQ("", empty.Text(SmsPageModel::DeviceName));
    EXPECT_FALSE(empty.PinEnabled());
}

TEST(SmsPageModelTest, SaveSendsTheDeviceAndPinTheUserChanged) {
    using S = SmsPageModel;
    // An emptied device sends "gsm:--", disables the PIN and drops any typed PIN. A PIN must be
    // exactly four digits, leading zeros allowed. Erasing a typed PIN sends "pin:--" without the
    // second field.
    const struct {
        const char* name;
        const char* loaded;
        std::vector<std::pair<S::Field, std::string>> edits;
        std::string expected;
        bool pinEnabled;
    } cases[] = {
        {"nothing changed on a gateway without a device", "UNKNOWN", {}, "", true},
        {"device name with a blank", "", {{S::DeviceName, "my phone"}}, "gsm:my phone", true},
        {"emptied device name", "phone", {{S::DeviceName, ""}}, "gsm:--", false},
        {"pin typed, then the device name emptied",
         "phone",
         {{S::Pin, "1234"}, {S::PinAgain, "1234"}, {S::DeviceName, ""}},
         "gsm:--",
         false},
        {"pin", "phone", {{S::Pin, "0042"}, {S::PinAgain, "0042"}}, "pin:0042", true},
        {"pin typed and erased", "phone", {{S::Pin, "1"}, {S::Pin, ""}}, "pin:--", true},
        {"different pins",
         "phone",
         {{S::Pin, "1234"}, {S::PinAgain, "4321"}},
         Refused(conf_text::kPinMismatch, "Hiba"),
         true},
        {"three digits",
         "phone",
         {{S::Pin, "123"}, {S::PinAgain, "123"}},
         Refused(conf_text::kBadPin, "Hiba"),
         true},
        {"five digits",
         "phone",
         {{S::Pin, "12345"}, {S::PinAgain, "12345"}},
         Refused(conf_text::kBadPin, "Hiba"),
         true},
        {"a letter",
         "phone",
         {{S::Pin, "12a4"}, {S::PinAgain, "12a4"}},
         Refused(conf_text::kBadPin, "Hiba"),
         true},
        {"device and pin",
         "phone",
         {{S::DeviceName, "other"}, {S::Pin, "9999"}, {S::PinAgain, "9999"}},
         "gsm:other | pin:9999",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeParamSource gateway = SmsGateway(c.loaded);
        SmsPageModel page;
        page.Load(gateway);
        for (const auto& [field, text] : c.edits)
            page.Edit(field, text);
        // Save is enabled exactly when some edit was made, whether or not PrepareSave would refuse
        // it.
        EXPECT_EQ(!c.edits.empty(), page.SaveEnabled());
        // The PIN's state depends on the device name after the edits; a device loaded as "UNKNOWN"
        // still leaves it enabled.
        EXPECT_EQ(c.pinEnabled, page.PinEnabled());
        EXPECT_EQ(c.expected, Describe(page.PrepareSave()));
    }
}

}  // namespace
