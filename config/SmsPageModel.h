// The SMS page: the GSM device's port (shown only), its name and the SIM card's PIN.
#pragma once

#include <string>

#include "config/ParamPage.h"

class SmsPageModel : public ParamPageModel {
  public:
    enum Field { DeviceName, Pin, PinAgain, FieldCount };

    // Reads gtw_version, gsm_port and gsm_name after the connection probe; a failure ends the reading
    // silently. The PIN fields are enabled when a device name was read.
    void Load(ParamSource& source);

    const std::string& ComPort() const { return comPort_; }
    const std::string& Text(Field field) const { return fields_[field]; }
    bool PinEnabled() const { return pinEnabled_; }

    // The user typed into a field. An empty device name disables the PIN fields; their text stays.
    void Edit(Field field, const std::string& text);

    // Refuses two different PINs, and a PIN that is not four digits (the only PINs the writer stores).
    SaveRequest PrepareSave() const override;

  protected:
    void ClearFlags() override;

  private:
    void LoadFields(ParamSource& source);

    std::string comPort_;
    std::string fields_[FieldCount];
    bool pinEnabled_ = false;
    bool deviceNameChanged_ = false;
    bool pinChanged_ = false;
};
