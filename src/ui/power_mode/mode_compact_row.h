#pragma once
// The summary card of a Power Mode and the two small buttons of the mode editor family.
#include "model/catalog/transcription_model.h"
#include "model/records/rewrite_preset.h"
#include "power_mode/power_mode_config.h"

#include <QAbstractButton>
#include <QIcon>

namespace quillsong {

// "Auto", "English", the model's name for the code, else the code in upper case.
QString modeLanguageText(const std::optional<QString>& code, const std::optional<TranscriptionModel>& model);
// "1 App", "2 Apps"; "1 Website", "3 Websites".
QString appCountText(qsizetype count);
QString websiteCountText(qsizetype count);

// The card of one mode: icon, name, trigger counts, then its transcription and AI
// settings, or "Set Up Transcription Model" when it names neither a known model nor a
// known AI provider. A button: the page decides what a click does.
class ModeCompactRow : public QAbstractButton {
    Q_OBJECT
public:
    ModeCompactRow(const PowerModeConfig& config, const QList<TranscriptionModel>& models,
                   const QList<RewritePreset>& presets, QWidget* parent = nullptr);
    const PowerModeConfig& config() const { return m_config; }
    bool showsWarning() const { return m_warning; }
    // The texts of the strip, top to bottom, column by column (for tests and readers).
    QStringList detailTexts() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    PowerModeConfig m_config;
    bool m_warning = false;
};

// The round "+" of the trigger lists; `helpText` is its tool tip and accessible name.
class AddIconButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit AddIconButton(const QString& helpText, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {24, 24}; }

protected:
    void paintEvent(QPaintEvent*) override;
};

// One application of the picker: icon and name, outlined while chosen.
class AppGridItem : public QAbstractButton {
    Q_OBJECT
public:
    AppGridItem(const QIcon& icon, const QString& name, bool isSelected, QWidget* parent = nullptr);
    bool isSelected() const { return m_selected; }
    void setSelected(bool selected);
    QSize sizeHint() const override { return {100, 92}; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QIcon m_icon;
    bool m_selected;
};

// A small round button with a drawn cross, for removing an entry.
QAbstractButton* makeRemoveButton(const QString& accessibleName, QWidget* parent);

}  // namespace quillsong
