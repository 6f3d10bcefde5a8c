#pragma once
// A compact control for choosing one model name out of a long list: the current
// choice in a row; a click opens a popup with a search field (case and accents ignored)
// and the names; a choice closes it. An optional "Refresh" asks the owner to reload.
#include <QWidget>

#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace quillsong {

class SearchableModelPicker : public QWidget {
    Q_OBJECT
public:
    SearchableModelPicker(QStringList models, QString selection, std::function<void()> onRefresh = {},
                          QWidget* parent = nullptr);
    ~SearchableModelPicker() override;

    // The names a search keeps, in the given order.
    static QStringList filteredModels(const QStringList& models, const QString& search);

    void setModels(const QStringList& models);
    QString selection() const { return m_selection; }
    void setSelection(const QString& selection);
    bool isPopoverShown() const;
    void setPopoverShown(bool shown);
    QLineEdit* searchField() const { return m_search; }
    QListWidget* list() const { return m_list; }

Q_SIGNALS:
    void selectionChanged(const QString& model);

private:
    void fill();
    QStringList m_models;
    QString m_selection;
    std::function<void()> m_onRefresh;
    QPushButton* m_button;
    QLabel* m_current;
    QFrame* m_popover = nullptr;
    QLineEdit* m_search = nullptr;
    QListWidget* m_list = nullptr;
};

}  // namespace quillsong
