/*
 * Reads the main page's four values through a ParamSource and turns the fields the user changed
 * into writer pairs. Load runs the connection probe first, then LoadFields inside a try, and the
 * exception's type decides whether the caller gets an error box text or a lost connection. Edit
 * stores the text with a change flag and enables Save; PrepareSave validates and emits only
 * flagged fields, and ClearFlags resets them after a Save that counted.
 */
#include "config/MainPageModel.h"

#include <cstdio>

#include "config/ConfTexts.h"
#include "utils/VekExceptBase.h"

std::string ComposeErrorText(const VekExceptBase& error) {
    // The error text comes first, then a rule of 49 dashes, the code and the module, procedure and
    // line filled into this format.
    const std::string location = error.FormatLocation("Modul:\t%s\nEljárás:\t%s\nSor:\t%d");
    return std::string(error.what()) + "\n" + std::string(49, '-') +
           "\n\nKiegészítő információk:\nHibakód:\t" + std::to_string(error.GetCode()) + "\n" + location;
}

void MainPageModel::LoadFields(ParamSource& source) {
    fields_[SchemaPath].text = source.GetParam("xsd_location");
    fields_[Port].text = source.GetParam("gtw_port");
    LoadVersion(source);
    fields_[LogLevel].text = source.GetParam("gtw_loglevel");
    fields_[Timeout].text = source.GetParam("gtw_timeout");
}

MainPageModel::LoadResult MainPageModel::Load(ParamSource& source) {
    ProbeConnection(source);
    LoadResult result;
    try {
        LoadFields(source);
    } catch (const VekExceptBase& error) {
        result.kind = LoadResult::Kind::Error;
        result.errorText = ComposeErrorText(error);
    } catch (...) {
        // Any other exception is reported as a lost connection; fields read before the failure
        // keep their values.
        result.kind = LoadResult::Kind::ConnectionLost;
    }
    return result;
}

void MainPageModel::Edit(Field field, const std::string& text) {
    fields_[field].text = text;
    fields_[field].changed = true;
    EnableSave();
}

SaveRequest MainPageModel::PrepareSave() const {
    // Only a changed field is checked, and an empty one passes because it goes as "--" and removes
    // the setting.
    const auto changedAndBad = [this](Field field, long low, long high) {
        return fields_[field].changed && !IsEmptyOrInRange(fields_[field].text, low, high);
    };
    // An emptied port would reach the writer as "--" and be stored as the text "--": the gateway then
    // falls back to its default port, where the clients no longer find it.
    if (fields_[Port].changed && !IsNumberInRange(fields_[Port].text, 1, 65535))
        return SaveRequest::Refuse(conf_text::kBadPort, conf_text::kErrorCaption);
    if (changedAndBad(Timeout, 500, 30000))
        return SaveRequest::Refuse(conf_text::kBadTimeout, conf_text::kErrorCaption);
    if (changedAndBad(LogLevel, 0, 9))
        return SaveRequest::Refuse(conf_text::kBadLogLevel, conf_text::kErrorCaption);

    SaveRequest request;
    // The order in which the pairs have always been sent.
    static constexpr std::pair<Field, const char*> kPairs[] = {
        {LogLevel, "log"}, {Timeout, "time"}, {Port, "port"}, {SchemaPath, "xpath"}};
    // A changed port "4000" and an emptied time-out give {"time:--", "port:4000"}, time before
    // port as in kPairs.
    for (const auto& [field, name] : kPairs) {
        if (fields_[field].changed)
            request.pairs.push_back(Pair(name, fields_[field].text));
    }
    return request;
}

void MainPageModel::ClearFlags() {
    for (FieldState& field : fields_)
        field.changed = false;
}
