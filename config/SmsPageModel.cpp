#include "config/SmsPageModel.h"

#include "config/ConfTexts.h"

void SmsPageModel::LoadFields(ParamSource& source) {
    LoadVersion(source);
    comPort_ = source.GetParam("gsm_port");
    fields_[DeviceName] = source.GetParam("gsm_name");
}

void SmsPageModel::Load(ParamSource& source) {
    ProbeConnection(source);
    try {
        LoadFields(source);
    } catch (...) {
        // The page shows what it could read; the other fields stay empty.
    }
    pinEnabled_ = !fields_[DeviceName].empty();
}

void SmsPageModel::Edit(Field field, const std::string& text) {
    fields_[field] = text;
    if (field == DeviceName) {
        pinEnabled_ = !text.empty();
        deviceNameChanged_ = true;
    } else {
        pinChanged_ = true;
    }
    EnableSave();
}

SaveRequest SmsPageModel::PrepareSave() const {
    SaveRequest request;
    if (deviceNameChanged_)
        request.pairs.push_back(Pair("gsm", fields_[DeviceName]));
    // A PIN typed before the device name was emptied goes with the device: the writer removes the gsm
    // element, and a PIN beside its removal would be refused.
    if (pinChanged_ && pinEnabled_) {
        if (fields_[Pin] != fields_[PinAgain])
            return SaveRequest::Refuse(conf_text::kPinMismatch, conf_text::kErrorCaption);
        const std::string& pin = fields_[PinAgain];
        if (!pin.empty() && (pin.size() != 4 || !IsNumberInRange(pin, 0, 9999)))
            return SaveRequest::Refuse(conf_text::kBadPin, conf_text::kErrorCaption);
        request.pairs.push_back(Pair("pin", pin));
    }
    return request;
}

void SmsPageModel::ClearFlags() {
    deviceNameChanged_ = false;
    pinChanged_ = false;
}
