/*
 * Reads back what a download row displays by walking its child components, so the tests can
 * compare rows without reaching into their state. viewRow collects the labels in child order for
 * the texts and colours, then finds the action button, menu button and progress bar and records
 * their visibility and button colours. describeRow names any list row by testing its dynamic type,
 * and uses viewRow only for download rows.
 */
#include "tests/ui/ProductRowTestSupport.h"

#include "tests/ui/PageTestSupport.h"
#include "ui/BXPluginTitleCellComponent.h"
#include "ui/BXProdcutVeryFirstRegistrationCellComponent.h"

namespace testing_support
{
    RowView viewRow (BXDownloadCellComponent& row)
    {
        RowView view;
        std::vector<juce::Label*> labels;

        for (auto* child : row.getChildren())
            if (auto* label = dynamic_cast<juce::Label*> (child))
                labels.push_back (label);

        // The title and subtitle are filled only when the row has exactly two labels, and the
        // first is taken as the title; otherwise both texts stay empty and their colours stay
        // default.
        if (labels.size() == 2)
        {
            view.title = labels[0]->getText();
            view.titleColour = labels[0]->findColour (juce::Label::textColourId);
            view.subtitle = labels[1]->getText();
            view.subtitleColour = labels[1]->findColour (juce::Label::textColourId);
        }

        auto* action = findChild<juce::TextButton> (row);
        auto* menu = findChild<juce::ImageButton> (row);
        auto* bar = findChild<juce::ProgressBar> (row);

        // The button, menu and bar are dereferenced without a check, so the row must already hold
        // one of each.
        view.actionShown = action->isVisible();
        view.actionText = action->getButtonText();
        view.buttonColour = action->findColour (juce::TextButton::buttonColourId);
        view.textColourOn = action->findColour (juce::TextButton::textColourOnId);
        view.textColourOff = action->findColour (juce::TextButton::textColourOffId);
        view.menuShown = menu->isVisible();
        view.barShown = bar->isVisible();
        view.progress = row.getProgress();
        return view;
    }

    juce::String describeRow (juce::Component* component)
    {
        // The download case is tested first. A null pointer fails every dynamic_cast and falls
        // through to "none".
        if (auto* row = dynamic_cast<BXDownloadCellComponent*> (component))
            return "download " + viewRow (*row).title;

        if (dynamic_cast<BXPluginTitleCellComponent*> (component) != nullptr)
            return "header";

        if (dynamic_cast<BXProdcutVeryFirstRegistrationCellComponent*> (component) != nullptr)
            return "notice";

        return component == nullptr ? "none" : "other";
    }
}
