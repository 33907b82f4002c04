// What the three page widgets share: the heading, the form, the server version row and the Save
// button, and the Save click, which runs the page model's Save and shows its message.
//
// The widgets hold no state of their own: every user action goes to the model, and Refresh shows the
// model again. Change flags come from the model, never from Qt's change signals (textEdited is the
// only one wired, as it fires for the user alone).
//
// A page reads the gateway on the program's reader thread (StartReading), and a Save runs the writer
// on the program's saver thread: meanwhile the page's fields and Save are disabled and a line says what
// is under way; the rest of the window stays usable. The writer's message is shown when it has ended.
#pragma once

#include <memory>

#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QWidget>

#include "config/GtwParamSource.h"
#include "config/ParamPage.h"
#include "config/ParamReader.h"
#include "config/gui/PageMessenger.h"

// What every page needs from the program: where the gateway is, how to show a box and how to save.
struct PageContext {
    std::string gatewayAddress;
    PageMessenger* messenger = nullptr;
    XmlgenRunner runner;
};

class ParamPageView : public QWidget {
    Q_OBJECT
  public:
    // The page's Saves run on `saver`'s thread, which must outlive the page's Saves.
    ParamPageView(const char* heading, ParamPageModel& model, const PageContext& context, ParamReader& saver,
                  QWidget* parent);

    QPushButton* SaveButton() const { return save_; }
    QLabel* VersionLabel() const { return version_; }
    // The line that says that the page is being read or saved.
    QLabel* StatusLabel() const { return status_; }
    // Reads the page's values through a connection of its own, on `reader`'s thread.
    virtual void StartReading(ParamReader& reader) = 0;

  protected:
    // Marks the page as being read and posts the read: a fresh `Model` is loaded on the reader's thread
    // by `load(model, source)`, then, back on this thread, it takes the place of `model` and `after`
    // gets what `load` returned. The connection ends with the read.
    template <typename Model, typename Load, typename After>
    void ReadModel(ParamReader& reader, Model& model, Load load, After after) {
        model.BeginReading();
        Refresh();
        reader.Post(
            [this, &model, load, after, address = context_.gatewayAddress]() -> ParamReader::Delivery {
                auto loaded = std::make_shared<Model>();
                GtwParamSource source(address);
                auto result = load(*loaded, source);
                return [this, &model, loaded, after, result] {
                    model = *loaded;
                    Refresh();
                    after(result);
                };
            });
    }
    // The same for a model whose Load reports nothing: what it could not read stays empty.
    template <typename Model>
    void ReadModel(ParamReader& reader, Model& model) {
        ReadModel(
            reader, model,
            [](Model& loaded, ParamSource& source) {
                loaded.Load(source);
                return true;
            },
            [](bool) {});
    }

    // A line edit whose user edits go to `onEdit`, after which the page is shown again.
    QLineEdit* NewLineEdit(std::function<void(const std::string&)> onEdit);
    // A labelled line edit whose user edits go to the model's Edit for `field`.
    template <typename Model>
    QLineEdit* AddModelField(const char* label, Model& model, typename Model::Field field) {
        QLineEdit* edit = NewLineEdit([&model, field](const std::string& text) { model.Edit(field, text); });
        AddRow(label, edit);
        return edit;
    }
    void AddRow(const char* label, QWidget* field);
    // Adds the version row and the Save button below the form; call once, after the fields.
    void FinishLayout();
    // Shows the model's state in the widgets.
    virtual void Refresh();
    // Sets a field's text only when it differs, so that the cursor of a field being typed into stays.
    static void ShowText(QLineEdit* field, const std::string& text);
    // Digits only, at most `digits` of them typed. A validator, not a maximum length: a maximum length
    // would also cut a longer value the page loads, which a Save would then write back.
    QValidator* DigitsValidator(int digits);
    void ShowMessage(const PageMessage& message) { context_.messenger->Show(message, this); }

    PageContext context_;

  private:
    void OnSave();
    void ShowSaveEnd(const XmlgenOutcome& outcome);
    // Runs on the saver's thread: the runner's outcome, or a writer not started when the runner threw.
    static XmlgenOutcome RunWriter(const XmlgenRunner& runner, const std::vector<std::string>& pairs);

    ParamPageModel& model_;
    ParamReader& saver_;
    QWidget* formArea_;
    QFormLayout* form_;
    QLabel* version_ = nullptr;
    QLabel* status_ = nullptr;
    QPushButton* save_ = nullptr;
};
