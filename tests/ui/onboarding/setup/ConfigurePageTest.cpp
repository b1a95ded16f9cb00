// The configuration page's form and texts: titles and rows per plan, the requirement line's
// colours, the Initialize titles, the enabling rule (the device policy enforced for the quick and
// secure plans), the managed plan's project section in its four states and a changing list, the
// loading view and the error line; the fades and the moving space of its changes, run to their
// end by hand on a still animation clock; and its pictures.
#include "SetupScreensFixture.h"

#include "onboarding/pages/ConfigureDeviceModel.h"
#include "ui/kit/PlatformColor.h"
#include "ui/onboarding/LabeledField.h"
#include "ui/onboarding/OnboardingConfigureDeviceView.h"
#include "ui/onboarding/OnboardingErrorRow.h"
#include "ui/onboarding/OnboardingLoadingView.h"
#include "ui/onboarding/OnboardingTitleText.h"
#include "ui/onboarding/URLRectangleImage.h"

#include <QtCore/QAbstractAnimation>
#include <QtCore/QEasingCurve>
#include <QtCore/QElapsedTimer>
#include <QtCore/QVariantAnimation>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QGraphicsOpacityEffect>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

using quiven::ConfigureDeviceModel;
using quiven::OnboardingConfigureDeviceView;
using quiven::OnboardingProject;
using quiven::PasswordRequirement;
using quiven::SetupPlan;
using Field = ConfigureDeviceModel::Field;
using Section = ConfigureDeviceModel::ManagedSection;

namespace {

// Puts the flow on the configuration step for each test and offers the two inputs the page reads
// from the manager, the plan and the project list. Tests that look at a change while it moves use
// settleWidgets() alone; those that want the finished page use reread().
class ConfigurePage : public SetupScreens {
protected:
    void SetUp() override
    {
        SetupScreens::SetUp();
        // A fatal assertion in the base class returns only from its own function, so the failure
        // is checked here before the flow is moved on a half-built fixture.
        if (HasFatalFailure())
            return;
        standOn(Type::configureDevice, kNewDorvex, quiven::DeviceType::dorvex);
    }
    // Records the plan as the plan step would, without the managed plan's load.
    void choose(std::optional<SetupPlan> plan)
    {
        // The whole setup state is read, changed in one field and written back, so the device
        // queue and the rest of it stay as they were.
        quiven::OnboardingDeviceSetupState state = onboarding->deviceSetup();
        state.chosenPlan = plan;
        onboarding->setDeviceSetup(state);
    }
    // Sets the projects and the loading flag together. The flag tells an empty list still being
    // loaded from one that has arrived empty, and the page shows the two differently.
    void offer(std::vector<OnboardingProject> items, bool loading = false)
    {
        onboarding->setProjects({std::move(items), loading});
    }
    static OnboardingProject project(const char* id, const char* name, std::optional<std::string> cover = {})
    {
        return {id, name, std::move(cover)};
    }
    static bool enabled(const ConfigureDeviceModel& model)
    {
        // Initialize is the first footer action. A footer without actions counts as disabled, so
        // the helper is also valid while the page offers none.
        return !model.footerActions().empty() && model.footerActions()[0].enabled;
    }
    // Until the page has read the manager's last change and drawn it to the end of its
    // animations.
    void reread()
    {
        // The order matters: the page must first read the change and start its animations, since
        // ending them before that would find nothing to end.
        settleWidgets();
        endAllAnimations();
    }
    static void type(quiven::LabeledField<Field>* field, const QString& text)
    {
        // A fatal assertion leaves only this helper. The calling test goes on with the failure
        // recorded and the text not typed.
        ASSERT_NE(field, nullptr);
        // As the user types: an edit, not a programmatic change.
        field->edit()->selectAll();
        // Inserting over the full selection replaces the old text in one change, so a test that
        // counts changes sees one for each call.
        field->edit()->insert(text);
    }
};

}  // namespace

// Builds a new page for each plan and checks its title, the number of its rows and the look of its
// error line. Quick and secure share one form, so both are checked against the same title and the
// same five rows in order.
TEST_F(ConfigurePage, TitlesAndRowsPerPlan)
{
    struct Case {
        std::optional<SetupPlan> plan;
        const char* title;
        size_t rows;
        bool capsule;
    };
    const char* secure =
        "Set a friendly name for your new device, and enter a password for authentication, reset and recovery";
    const std::vector<Case> cases = {
        {std::nullopt, "", 0, false},
        {SetupPlan::basic, "Set a friendly name for your new device", 1, false},
        {SetupPlan::quick, secure, 5, false},
        {SetupPlan::secure, secure, 5, false},
        {SetupPlan::managed,
         "Set a friendly name for your new device, and select or create a Project from your Fleet to apply settings and "
         "access controls",
         3, true},
    };
    // The list has arrived and is empty, so the managed plan's three rows are those of a user
    // without a project and not those of a running load.
    offer({});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        choose(c.plan);
        OnboardingConfigureDeviceView page(onboarding);
        page.resize(418, 420);
        page.show();
        EXPECT_EQ(page.model().configureTitle(), c.title);
        EXPECT_EQ(page.titleText()->title().toStdString(), c.title);
        EXPECT_EQ(page.formRows().size(), c.rows);
        EXPECT_EQ(page.errorRow()->usesCapsule(), c.capsule);
        // The footer carries the action with no plan too, disabled.
        ASSERT_EQ(page.model().footerActions().size(), 1u);
        EXPECT_EQ(page.model().footerActions()[0].id, "init_device_action");
        EXPECT_EQ(page.model().footerActions()[0].style, quiven::OnboardingStepAction::Style::bordered);
        if (c.plan == SetupPlan::quick || c.plan == SetupPlan::secure) {
            // The rows are compared as widgets and not by their texts, which checks their order
            // and that the accessors name the very fields on the form.
            const auto rows = page.formRows();
            EXPECT_EQ(rows[0], page.field(Field::deviceName));
            EXPECT_EQ(rows[1], page.field(Field::password));
            EXPECT_EQ(rows[2], page.field(Field::verifyPassword));
            EXPECT_EQ(rows[3], page.requirementLabel());
            EXPECT_EQ(rows[4], page.keychainCheckBox());
            EXPECT_TRUE(page.field(Field::password)->isSecure());
            EXPECT_TRUE(page.field(Field::verifyPassword)->isSecure());
            EXPECT_FALSE(page.field(Field::deviceName)->isSecure());
            EXPECT_EQ(page.keychainCheckBox()->text(), "Save password in the keyring");
            // Saving the password is on from the start; the user has to opt out.
            EXPECT_TRUE(page.keychainCheckBox()->isChecked());
        }
        if (c.plan == SetupPlan::basic) {
            EXPECT_EQ(page.field(Field::deviceName)->placeholder(), "Device Name");
        }
    }
}

TEST_F(ConfigurePage, TheRequirementLineColoursItsPhrasesByWhatThePasswordMeets)
{
    choose(SetupPlan::quick);
    ConfigureDeviceModel model(onboarding);
    struct Case {
        const char* name;
        std::string password;
        std::vector<bool> met;  // length, number, uppercase, lowercase; empty: nothing coloured
    };
    // Nine characters and 23 more make exactly 32, the longest password that still meets the
    // length; the case after it adds one and loses only that phrase.
    const std::string thirtyTwo = "Abcdefgh1" + std::string(23, 'x');
    // Requirements count plain ASCII letters and digits. The accented capital meets none of the
    // four, and the Arabic-Indic digit adds to the length but is no number. An empty password
    // gives no phrases at all, so nothing is coloured before the user types.
    const std::vector<Case> cases = {
        {"empty", "", {}},
        {"three small letters", "abc", {false, false, false, true}},
        {"32 characters", thirtyTwo, {true, true, true, true}},
        {"33 characters", thirtyTwo + "y", {false, true, true, true}},
        {"an accented capital alone", "\xC3\x89", {false, false, false, false}},
        {"an Arabic-Indic digit", "Abcdefgh\xD9\xA3", {true, false, true, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.setPasswordField(c.password);
        // The confirmation has no part in this line: empty or different, it must leave the same
        // phrases met.
        for (const char* confirmation : {"", "something else"}) {
            model.setVerifPasswordField(confirmation);
            const auto text = model.passwordRequirementsText();
            EXPECT_EQ(text.sentence, "Your password must be at least 8 and no more than 32 characters, include a number, "
                                     "an uppercase letter, and a lowercase letter.");
            // Fatal because the loop below indexes the phrases by the expected count.
            ASSERT_EQ(text.phrases.size(), c.met.size());
            const PasswordRequirement order[] = {PasswordRequirement::length, PasswordRequirement::number,
                                                 PasswordRequirement::uppercase, PasswordRequirement::lowercase};
            for (size_t i = 0; i < c.met.size(); ++i) {
                EXPECT_EQ(text.phrases[i].requirement, order[i]);
                EXPECT_EQ(text.phrases[i].met, c.met[i]) << i;
            }
        }
    }
    // The line on screen: red and green spans.
    OnboardingConfigureDeviceView page(onboarding);
    page.show();
    // "abc" meets only the lowercase requirement, so the colour for a missing one appears three
    // times and the other once.
    type(page.field(Field::password), "abc");
    const QString html = page.requirementLabel()->text();
    EXPECT_EQ(html.count(quiven::kit::systemRedColor().name()), 3);
    EXPECT_EQ(html.count(quiven::kit::systemGreenColor().name()), 1);
}

TEST_F(ConfigurePage, InitializeIsTitledByTheDevicesModel)
{
    choose(SetupPlan::basic);
    ConfigureDeviceModel model(onboarding);
    // A device of unknown model and no device at all both give the bare title, without a trailing
    // space or a placeholder name.
    const std::vector<std::pair<std::optional<quiven::DeviceType>, const char*>> cases = {
        {quiven::DeviceType::dorvex, "Initialize Dorvex"},
        {quiven::DeviceType::tessuk, "Initialize Tessuk"},
        {quiven::DeviceType::unknown, "Initialize"},
        {std::nullopt, "Initialize"},
    };
    for (const auto& [device, title] : cases) {
        SCOPED_TRACE(title);
        if (device) {
            queue(kNewDorvex, *device);
        } else {
            quiven::OnboardingDeviceSetupState state = onboarding->deviceSetup();
            // With no device to queue, only the index is moved, which leaves the setup without a
            // current device.
            state.queue.currentIndex = 3;
            onboarding->setDeviceSetup(state);
        }
        // The model was built before the device changed, so its footer is rebuilt by hand to pick
        // the new title up.
        model.updateFooterActions();
        EXPECT_EQ(model.footerActions().at(0).title, title);
    }
}

// Checks the rule as a table: each case gives the inputs of all plans, and those that do not
// belong to the chosen plan must have no effect.
TEST_F(ConfigurePage, TheEnablingRulePerPlan)
{
    struct Case {
        const char* name;
        std::optional<SetupPlan> plan;
        std::string deviceName, password, verify, projectName;
        std::vector<OnboardingProject> projects;
        bool loading;
        std::string selected;  // "" keeps the header tag
        bool enabled;
    };
    const std::string good = "Corr3ctHorse";
    const std::vector<OnboardingProject> two = {project("p1", "Alpha"), project("p2", "Beta")};
    // The first case fills in each text and is still disabled, because no plan is chosen. The two
    // names are judged differently: a single blank is enough for the device, while a project name
    // of blanks, a line break and a tab counts as empty. A picked project must be in the list, so
    // "p9" does not enable anything, and a valid pick does not make up for a missing device name.
    const std::vector<Case> cases = {
        {"no plan", std::nullopt, "Studio", good, good, "x", {}, false, "", false},
        {"basic without a name", SetupPlan::basic, "", "", "", "", {}, false, "", false},
        {"basic, a blank name counts", SetupPlan::basic, " ", "", "", "", {}, false, "", true},
        {"quick, empty password", SetupPlan::quick, "Studio", "", "", "", {}, false, "", false},
        {"quick, passwords differ", SetupPlan::quick, "Studio", good, good + "!", "", {}, false, "", false},
        // The listed requirements take no part: the device judges the password, so two equal
        // ones enable Initialize whether they meet them or not.
        {"quick, equal but too short", SetupPlan::quick, "Studio", "Ab1", "Ab1", "", {}, false, "", true},
        {"secure, equal but no digit", SetupPlan::secure, "Studio", "Abcdefgh", "Abcdefgh", "", {}, false, "", true},
        {"quick, one equal character", SetupPlan::quick, "Studio", "a", "a", "", {}, false, "", true},
        {"secure, equal and meeting the policy", SetupPlan::secure, "Studio", good, good, "", {}, false, "", true},
        {"quick without a name", SetupPlan::quick, "", good, good, "", {}, false, "", false},
        {"managed while loading", SetupPlan::managed, "Studio", "", "", "New", {}, true, "", false},
        {"managed, no project, blank name", SetupPlan::managed, "Studio", "", "", " \n\t", {}, false, "", false},
        {"managed, no project, a name", SetupPlan::managed, "Studio", "", "", " x ", {}, false, "", true},
        {"managed, two projects, none picked", SetupPlan::managed, "Studio", "", "", "", two, false, "", false},
        {"managed, two projects, one picked", SetupPlan::managed, "Studio", "", "", "", two, false, "p2", true},
        {"managed, a picked id not listed", SetupPlan::managed, "Studio", "", "", "", two, false, "p9", false},
        {"managed, picked but no name", SetupPlan::managed, "", "", "", "", two, false, "p1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        choose(c.plan);
        offer(c.projects, c.loading);
        // Built after the plan and the projects are set, so the model begins from the manager's
        // state of this case.
        ConfigureDeviceModel model(onboarding);
        model.setDeviceName(c.deviceName);
        model.setPasswordField(c.password);
        model.setVerifPasswordField(c.verify);
        model.setProjectName(c.projectName);
        // An empty string stands for no pick here, and passing it on would replace the header tag
        // the model starts with.
        if (!c.selected.empty())
            model.setSelectedProjectId(c.selected);
        EXPECT_EQ(model.canInitialize(), c.enabled);
        // The rule and the footer are compared separately: the footer is a built list, so it would
        // lag behind if one of the setters did not rebuild it.
        EXPECT_EQ(enabled(model), c.enabled);
    }
}

// Counts how often the footer is built. A rebuild is due for each input that can change whether
// Initialize is enabled, and for nothing else.
TEST_F(ConfigurePage, EachInputRebuildsTheFooterButTheCheckboxDoesNot)
{
    choose(SetupPlan::quick);
    OnboardingConfigureDeviceView page(onboarding);
    page.show();
    ConfigureDeviceModel& model = page.model();
    int builds = model.footerBuilds();
    EXPECT_GE(builds, 1);
    // The box starts checked, so this click turns saving off and the second one turns it on again;
    // neither touches the footer.
    page.keychainCheckBox()->click();
    EXPECT_FALSE(model.saveInKeychain());
    EXPECT_EQ(model.footerBuilds(), builds);
    page.keychainCheckBox()->click();
    EXPECT_EQ(model.footerBuilds(), builds);
    type(page.field(Field::deviceName), "Studio");
    // The increment is part of the expectation: exactly one build more than before, which then is
    // the base for the next line.
    EXPECT_EQ(model.footerBuilds(), ++builds);
    type(page.field(Field::password), "Corr3ctHorse");
    EXPECT_EQ(model.footerBuilds(), ++builds);
    // One password without its confirmation is not enough, since the two must be equal.
    EXPECT_FALSE(enabled(model));
    type(page.field(Field::verifyPassword), "Corr3ctHorse");
    EXPECT_EQ(model.footerBuilds(), ++builds);
    EXPECT_TRUE(enabled(model));
    // The same text again changes nothing.
    type(page.field(Field::verifyPassword), "Corr3ctHorse");
    EXPECT_EQ(model.footerBuilds(), builds);
    // The focus and the error line rebuild nothing either.
    model.setFocusedField(Field::password);
    model.setErrorState(ConfigureDeviceModel::ConfigureError::generic("x"));
    EXPECT_EQ(model.footerBuilds(), builds);
}

// Takes a single page through loading, no project, several projects and one project, so that each
// state is reached by a change and not only by a fresh start. The device name typed at the
// beginning stays, which leaves the project as the only thing that decides about Initialize.
TEST_F(ConfigurePage, TheManagedSectionInItsFourStates)
{
    choose(SetupPlan::managed);
    offer({}, true);
    OnboardingConfigureDeviceView page(onboarding);
    page.resize(418, 420);
    page.show();
    ConfigureDeviceModel& model = page.model();
    type(page.field(Field::deviceName), "Studio");
    // Loading: only the loading row below the name, no space under it, Initialize disabled.
    EXPECT_EQ(model.managedSection(), Section::loading);
    EXPECT_FALSE(page.projectsLoadingRow()->isHidden());
    EXPECT_TRUE(page.field(Field::projectName)->isHidden());
    EXPECT_TRUE(page.projectPicker()->isHidden());
    EXPECT_TRUE(page.projectRow()->isHidden());
    EXPECT_EQ(page.spaceBelowDeviceName(), 0);
    EXPECT_FALSE(enabled(model));

    // Loaded and empty: the project name field, 16 under the name, enabled once a name is typed.
    offer({});
    // The page takes the manager's change in later and may animate it, so what it shows is read
    // only after this.
    reread();
    EXPECT_EQ(model.managedSection(), Section::noProject);
    EXPECT_TRUE(page.projectsLoadingRow()->isHidden());
    EXPECT_FALSE(page.field(Field::projectName)->isHidden());
    EXPECT_EQ(page.spaceBelowDeviceName(), 16);
    EXPECT_TRUE(page.isProjectRowTransparent());
    EXPECT_FALSE(enabled(model));
    // The field is filled but holds only blanks, so Initialize stays disabled; the next text has
    // blanks around a word and enables it.
    type(page.field(Field::projectName), "  ");
    EXPECT_FALSE(enabled(model));
    type(page.field(Field::projectName), " Survey ");
    EXPECT_TRUE(enabled(model));

    // Several: the picker with its grey header that cannot be chosen, the row invisible.
    offer({project("p1", "Alpha"), project("p2", "Beta", "http://covers.invalid/p2.svg")});
    reread();
    EXPECT_EQ(model.managedSection(), Section::severalProjects);
    EXPECT_FALSE(page.projectPicker()->isHidden());
    EXPECT_EQ(page.spaceBelowDeviceName(), 0);
    QComboBox* picker = page.projectPicker();
    // The header takes the first place, so two projects make three items and the project at
    // position 1 of the list stands at index 2 of the picker.
    ASSERT_EQ(picker->count(), 3);
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_EQ(picker->itemText(0), "Add to a Project");
    auto* items = qobject_cast<QStandardItemModel*>(picker->model());
    ASSERT_NE(items, nullptr);
    EXPECT_FALSE(items->item(0)->isEnabled());
    EXPECT_EQ(picker->itemText(2), "Beta");
    EXPECT_TRUE(page.isProjectRowTransparent());
    // The row is transparent and not hidden: it keeps its place in the form, so choosing a project
    // does not push the other rows about.
    EXPECT_FALSE(page.projectRow()->isHidden());
    EXPECT_FALSE(enabled(model));
    picker->setCurrentIndex(2);
    // Setting the index from code does not emit activated, which Qt keeps for the user's own
    // choice, so the test emits it itself.
    emit picker->activated(2);
    EXPECT_EQ(model.selectedProjectId(), "p2");
    EXPECT_FALSE(page.isProjectRowTransparent());
    EXPECT_EQ(page.projectRowName()->text(), "Beta");
    EXPECT_FALSE(page.projectCover()->isHidden());
    EXPECT_TRUE(enabled(model));

    // The list changes: the pick kept while listed, dropped when gone, the one left selected.
    offer({project("p0", "Zero"), project("p2", "Beta")});
    // "p2" is still listed, although other projects and its cover changed around it; the pick goes
    // by the id.
    reread();
    EXPECT_EQ(model.selectedProjectId(), "p2");
    offer({project("p0", "Zero"), project("p3", "Gamma")});
    reread();
    // With "p2" gone and two others left there is no obvious choice, so the selection returns to
    // the header and Initialize is disabled again.
    EXPECT_EQ(model.selectedProjectId(), "headerTag");
    EXPECT_EQ(picker->currentIndex(), 0);
    EXPECT_FALSE(enabled(model));
    offer({project("p3", "Gamma")});
    reread();
    EXPECT_EQ(model.managedSection(), Section::oneProject);
    // A single project needs no choice: it is selected without the user, and the picker makes way
    // for the project's row.
    EXPECT_EQ(model.selectedProjectId(), "p3");
    EXPECT_TRUE(page.projectPicker()->isHidden());
    EXPECT_EQ(page.projectRowName()->text(), "Gamma");
    // No cover address: the name alone.
    EXPECT_TRUE(page.projectCover()->isHidden());
    EXPECT_EQ(page.spaceBelowDeviceName(), 16);
    // The device name from the first state is still in its field, so the automatic pick alone
    // enables Initialize.
    EXPECT_TRUE(enabled(model));
}

// The project is there before the page, so the selection has to be made when the page appears and
// not on a change of the list.
TEST_F(ConfigurePage, OneProjectIsSelectedWhenThePageAppears)
{
    choose(SetupPlan::managed);
    offer({project("p1", "Alpha", "http://covers.invalid/p1.svg")});
    OnboardingConfigureDeviceView page(onboarding);
    page.show();
    EXPECT_EQ(page.model().selectedProjectId(), "p1");
    EXPECT_FALSE(page.isProjectRowTransparent());
    EXPECT_FALSE(page.projectCover()->isHidden());
    EXPECT_EQ(page.projectCover()->url(), std::optional<QUrl>(QUrl("http://covers.invalid/p1.svg")));
    // Not an https address: the placeholder, and nothing is fetched (the tests stay off the network).
    EXPECT_TRUE(waitUntil([&] { return page.projectCover()->phase() == quiven::URLRectangleImage::Phase::failed; }));
    // The project alone does not enable Initialize; the device name is the last thing missing.
    type(page.field(Field::deviceName), "Studio");
    EXPECT_TRUE(enabled(page.model()));
}

TEST_F(ConfigurePage, WhileTheManagerLoadsOnlyTheLoadingViewAndNoAction)
{
    choose(SetupPlan::basic);
    OnboardingConfigureDeviceView page(onboarding);
    page.show();
    EXPECT_TRUE(page.loadingView()->isHidden());
    onboarding->setIsLoading(true);
    reread();
    EXPECT_FALSE(page.loadingView()->isHidden());
    // The title may be hidden itself or through a parent that is, and isVisibleTo() covers the
    // second case.
    EXPECT_TRUE(page.titleText()->isHidden() || !page.titleText()->isVisibleTo(&page));
    EXPECT_EQ(page.loadingView()->message(), "Initializing Dorvex...");
    // The loading flag alone rebuilds nothing; the next rebuild empties the footer.
    page.model().updateFooterActions();
    // While the manager loads, a rebuild offers no action at all, so a setup that is already
    // running cannot be started again from the footer.
    EXPECT_TRUE(page.model().footerActions().empty());
    onboarding->setIsLoading(false);
    reread();
    EXPECT_TRUE(page.loadingView()->isHidden());
}

// Sets the failure in the model and reads it back from the row on the page, so both the text and
// its way to the screen are checked.
TEST_F(ConfigurePage, TheErrorLineShowsTheFailureUntilDismissed)
{
    choose(SetupPlan::basic);
    OnboardingConfigureDeviceView page(onboarding);
    page.show();
    page.model().setErrorState(ConfigureDeviceModel::ConfigureError::noRecoveryCode());
    EXPECT_EQ(page.model().errorMessage(), std::optional<std::string>("Failed to retrieve device recovery code."));
    EXPECT_EQ(page.errorRow()->message(), std::optional<QString>("Failed to retrieve device recovery code."));
    // A generic failure is shown as it came, with its outer blanks kept.
    page.model().setErrorState(ConfigureDeviceModel::ConfigureError::generic("  exactly this  "));
    EXPECT_EQ(page.errorRow()->message(), std::optional<QString>("  exactly this  "));
    EXPECT_FALSE(page.errorRow()->usesCapsule());
    // Two failures of this kind are equal only if their texts are.
    EXPECT_EQ(ConfigureDeviceModel::ConfigureError::generic("a"), ConfigureDeviceModel::ConfigureError::generic("a"));
    EXPECT_FALSE(ConfigureDeviceModel::ConfigureError::generic("a") == ConfigureDeviceModel::ConfigureError::generic("b"));
    // Dismissing means setting no error; the row then has no message at all, which is not the same
    // as an empty one.
    page.model().setErrorState(std::nullopt);
    EXPECT_FALSE(page.errorRow()->message().has_value());
}

// Draws the page inside the whole onboarding view, so the pictures show the footer too. Each shot
// has two steps: one prepares the manager before the view exists, the other fills in the page once
// it is there.
TEST_F(ConfigurePage, Pictures)
{
    struct Shot {
        const char* name;
        SetupPlan plan;
        std::function<void()> arrange;
        std::function<void(OnboardingConfigureDeviceView&)> fill;
    };
    const auto named = [](OnboardingConfigureDeviceView& p) { type(p.field(Field::deviceName), "Studio"); };
    const std::vector<Shot> shots = {
        {"onboarding-configure-basic.png", SetupPlan::basic, [] {}, named},
        {"onboarding-configure-quick.png", SetupPlan::quick, [] {},
         [&](OnboardingConfigureDeviceView& p) {
             named(p);
             // Seven characters, one short of the minimum, so the picture shows the requirement
             // line with the length missing and the other three met.
             type(p.field(Field::password), "Corr3ct");
             type(p.field(Field::verifyPassword), "Corr3ct");
         }},
        {"onboarding-configure-secure.png", SetupPlan::secure, [] {}, named},
        {"onboarding-configure-managed-loading.png", SetupPlan::managed, [&] { offer({}, true); }, named},
        {"onboarding-configure-managed-none.png", SetupPlan::managed, [&] { offer({}); }, named},
        {"onboarding-configure-managed-one.png", SetupPlan::managed, [&] { offer({project("p1", "Survey Team")}); }, named},
        {"onboarding-configure-managed-several.png", SetupPlan::managed,
         [&] { offer({project("p1", "Survey Team"), project("p2", "Field Crew")}); }, named},
        {"onboarding-configure-error.png", SetupPlan::basic, [] {},
         [&](OnboardingConfigureDeviceView& p) {
             named(p);
             p.model().setErrorState(ConfigureDeviceModel::ConfigureError::generic(
                 "The selected device is no longer available for setup."));
         }},
        {"onboarding-configure-error-capsule.png", SetupPlan::managed, [&] { offer({project("p1", "Survey Team")}); },
         [&](OnboardingConfigureDeviceView& p) {
             named(p);
             p.model().setErrorState(ConfigureDeviceModel::ConfigureError::noRecoveryCode());
         }},
    };
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.name);
        choose(s.plan);
        // Comes before the view is made, so the page is built in this state and there is no change
        // of sections to animate.
        s.arrange();
        quiven::OnboardingView view(onboarding);
        view.resize(450, 600);
        view.show();
        // The view may take a few turns to put the page in place, and the cast fails until the
        // configuration page is the one shown.
        ASSERT_TRUE(waitUntil([&] { return dynamic_cast<OnboardingConfigureDeviceView*>(view.page()); }));
        auto* page = dynamic_cast<OnboardingConfigureDeviceView*>(view.page());
        s.fill(*page);
        // The action travels from the page to the view's footer; a picture taken earlier could
        // lack the Initialize button.
        ASSERT_TRUE(waitUntil([&] { return view.trailingButtons().size() == 1; }));
        // The error row's fade ends first.
        QElapsedTimer clock;
        clock.start();
        // Used only to let 300 ms of events pass, so its result is not looked at.
        waitUntil([&] { return clock.elapsed() > 300; });
        picture(view, s.name);
    }
}

namespace {

// Animation time that stands still unless a test moves an animation itself: what a test sees
// right after a change is the animation's start, however long the machine takes.
class StillAnimationClock : public QAnimationDriver {
public:
    // While this object lives its driver replaces the default one for the animations of the
    // application. It is therefore declared first in a test, so that it is uninstalled only after
    // the page is gone.
    StillAnimationClock() { install(); }
    ~StillAnimationClock() override { uninstall(); }
    // A time that stays at 0 means a running animation never advances by itself, and only
    // setCurrentTime() moves it.
    qint64 elapsed() const override { return 0; }
};

// The page's running animations: each ease-in-out over 0.2 s.
void expectSectionCurves(OnboardingConfigureDeviceView& page)
{
    const auto running = page.sectionAnimations();
    // Without a running animation the loop would check nothing, so their absence is a failure of
    // its own.
    EXPECT_FALSE(running.empty());
    for (QAbstractAnimation* a : running) {
        auto* v = qobject_cast<QVariantAnimation*>(a);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->duration(), 200);
        EXPECT_EQ(v->easingCurve().type(), QEasingCurve::InOutQuad);
    }
}

// Moves the page's running animations to the same point of time. At 100 of their 200 ms an
// ease-in-out curve has gone half its way, so the tests can look at a value strictly between start
// and end.
void moveSectionAnimations(OnboardingConfigureDeviceView& page, int milliseconds)
{
    for (QAbstractAnimation* a : page.sectionAnimations())
        a->setCurrentTime(milliseconds);
}

// Where each shown row of the form stands in the page.
std::vector<QRect> rowPlaces(OnboardingConfigureDeviceView& page)
{
    std::vector<QRect> out;
    // Rows may lie in containers of their own, so their corners are mapped to the page; only then
    // can the places on two pages be compared.
    for (QWidget* row : page.formRows())
        out.emplace_back(row->mapTo(&page, QPoint(0, 0)), row->size());
    return out;
}

// Finds the picture of a leaving section by its object name, and gives null when no such fade is
// under way.
QWidget* fadingPicture(QWidget& page) { return page.findChild<QWidget*>("onboardingFadingPicture"); }

}  // namespace

TEST_F(ConfigurePage, TheLoadingViewFadesInAndOutWhereTitleAndFormComeAndGoAtOnce)
{
    // Must come before the page, since the fades are examined at their very first moment.
    StillAnimationClock clock;
    choose(SetupPlan::basic);
    OnboardingConfigureDeviceView page(onboarding);
    page.resize(418, 420);
    page.show();
    // Only settled and not reread: reread() would end the animations whose absence is checked
    // next.
    settleWidgets();
    EXPECT_TRUE(page.sectionAnimations().empty()) << "nothing moves when the page appears";

    onboarding->setIsLoading(true);
    settleWidgets();
    EXPECT_FALSE(page.loadingView()->isHidden());
    EXPECT_FALSE(page.titleText()->isVisible());
    expectSectionCurves(page);
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(page.loadingView()->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    // The view is already in the layout but starts fully transparent, so it does not flash up
    // before its fade.
    EXPECT_EQ(effect->opacity(), 0.0);
    moveSectionAnimations(page, 100);
    EXPECT_GT(effect->opacity(), 0.0);
    EXPECT_LT(effect->opacity(), 1.0);
    reread();
    // The opacity effect belongs to the fade and goes with it, leaving the view to be drawn
    // without one.
    EXPECT_EQ(page.loadingView()->graphicsEffect(), nullptr);
    // Noted while the view is still shown, to be compared with the place of its fading picture.
    const QRect loadingPlace = page.loadingView()->geometry();

    onboarding->setIsLoading(false);
    settleWidgets();
    // Title and form are back at once; the loading view's picture fades where it stood.
    EXPECT_TRUE(page.loadingView()->isHidden());
    EXPECT_TRUE(page.titleText()->isVisible());
    QWidget* picture = fadingPicture(page);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->geometry(), loadingPlace);
    // The picture lies over a form that is back in use, so clicks have to pass through it to the
    // fields below.
    EXPECT_TRUE(picture->testAttribute(Qt::WA_TransparentForMouseEvents));
    expectSectionCurves(page);
    reread();
    // At the end of its fade the picture is removed and not just left transparent.
    EXPECT_EQ(fadingPicture(page), nullptr);
    EXPECT_TRUE(page.sectionAnimations().empty());
}

// Follows the section through four changes: a load that ends with one project, an unrelated edit
// in the middle of that move, a second project joining, and the choice taken back. It checks which
// of them animate and that nothing jumps at the start, halfway or at the end.
TEST_F(ConfigurePage, TheManagedSectionsChangesFadeAndItsSpaceMovesWithoutAJump)
{
    StillAnimationClock clock;
    choose(SetupPlan::managed);
    offer({}, true);
    OnboardingConfigureDeviceView page(onboarding);
    page.resize(418, 420);
    page.show();
    // Brings the page to rest in its loading state, so that the animations seen later belong to
    // the end of the load.
    reread();
    const QRect loadingRow = page.projectsLoadingRow()->geometry();

    // The load ends with one project, which is chosen.
    offer({project("p1", "Survey Team")});
    // Lets the page read the change but leaves its animations at their start, where the still
    // clock holds them.
    settleWidgets();
    EXPECT_EQ(page.model().selectedProjectId(), "p1");
    expectSectionCurves(page);
    // The loading row gave its place up at once and fades where it stood.
    EXPECT_TRUE(page.projectsLoadingRow()->isHidden());
    QWidget* picture = fadingPicture(page);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->geometry(), loadingRow);
    // The chosen project's row fades in; the space below the name grows from nothing.
    EXPECT_FALSE(page.projectRow()->isHidden());
    EXPECT_FALSE(page.isProjectRowTransparent());
    EXPECT_NE(page.projectRow()->graphicsEffect(), nullptr);
    // The space must begin at the 0 it had while loading. Starting at its final 16 would push the
    // rows down at once.
    EXPECT_EQ(page.spaceBelowDeviceName(), 0);
    moveSectionAnimations(page, 100);
    // Halfway between 0 and 16 the curve gives about 8; the test only asks for a value strictly
    // between, so rounding does not matter.
    const int halfway = page.spaceBelowDeviceName();
    EXPECT_GT(halfway, 0);
    EXPECT_LT(halfway, 16);
    // A change on the way that is no change of the section leaves the move going.
    type(page.field(Field::deviceName), "Studio 2");
    settleWidgets();
    // The same value as before the edit shows that the move was neither started again from 0 nor
    // sent to its end.
    EXPECT_EQ(page.spaceBelowDeviceName(), halfway);
    reread();
    EXPECT_EQ(page.spaceBelowDeviceName(), 16);
    EXPECT_EQ(fadingPicture(page), nullptr);
    EXPECT_EQ(page.projectRow()->graphicsEffect(), nullptr);

    // At the end the rows stand where a page drawn in that state at once puts them, and stay.
    const std::vector<QRect> ended = rowPlaces(page);
    settleWidgets();
    // A further turn of the event loop must not shift a row, as would happen if the layout
    // disagreed with the last step of the animation.
    EXPECT_EQ(rowPlaces(page), ended);
    {
        // Of the same size: a window grows to what its content needed, and the loading row
        // needed more.
        OnboardingConfigureDeviceView still(onboarding);
        still.resize(page.size());
        still.show();
        reread();
        // The second page never went through the loading state, so equal places show that the
        // animated way leaves no trace in the layout.
        EXPECT_EQ(rowPlaces(still), ended);
    }

    // Several projects, the choice kept: no change that the section animates.
    offer({project("p1", "Survey Team"), project("p2", "Field Crew")});
    settleWidgets();
    EXPECT_EQ(page.model().selectedProjectId(), "p1");
    EXPECT_TRUE(page.sectionAnimations().empty());
    EXPECT_FALSE(page.projectPicker()->isHidden());
    EXPECT_EQ(page.spaceBelowDeviceName(), 0);

    // Back to the header: the chosen project's row fades out over its transparent stand-in.
    page.model().setSelectedProjectId(ConfigureDeviceModel::headerTag);
    settleWidgets();
    EXPECT_TRUE(page.isProjectRowTransparent());
    // The row keeps its place with nothing drawn in it, and the picture fades on exactly that
    // spot, so the rows around it do not move.
    EXPECT_FALSE(page.projectRow()->isHidden());
    picture = fadingPicture(page);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->geometry(), page.projectRow()->geometry());
    expectSectionCurves(page);
    reread();
    EXPECT_EQ(fadingPicture(page), nullptr);
    // The end of the fade removes only the picture; the row itself must stay transparent while no
    // project is chosen.
    EXPECT_TRUE(page.isProjectRowTransparent());
}
