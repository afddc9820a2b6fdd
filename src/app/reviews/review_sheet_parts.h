#pragma once

#include <QString>
#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace sleevebox {

class UndoManager;

// Adds the header row of a review sheet (symbol, bold title, "Done") and the
// divider below it to `stack`; returns "Done" for the sheet to connect.
QPushButton *addReviewHeader(
    QVBoxLayout *stack, QWidget *owner, const QString &title, QStringView symbol, const QString &doneName);

// The message strip of a review sheet: the runner's error, else the message of
// the last failed apply, in red, with "Retry Save" only for the runner's error
// while a job exists. Hidden when there is no message.
class ReviewMessageStrip : public QWidget {
    Q_OBJECT

public:
    ReviewMessageStrip(const QString &textName, const QString &retryName, QWidget *parent);

    void setState(const std::optional<QString> &runnerError, const std::optional<QString> &applyError, bool hasJob,
        bool busy);
    QString text() const;

Q_SIGNALS:
    void retrySaveRequested();

private:
    QLabel *m_text = nullptr;
    QPushButton *m_retrySave = nullptr;
};

// The footer row of a review sheet: the undo button, "New Review", the count
// of what is ready and the prominent apply button.
class ReviewFooter : public QWidget {
    Q_OBJECT

public:
    struct Names {
        QString undo;
        QString newReview;
        QString count;
        QString apply;
    };

    ReviewFooter(const QString &applyText, const Names &names, QWidget *parent);

    // `busy`: the runner is running or saving; `applying` disables everything.
    void setState(const UndoManager &history, bool busy, bool hasJobOrError, const QString &count, bool canApply,
        bool applying);

Q_SIGNALS:
    void undoRequested();
    void newReviewRequested();
    void applyRequested();

private:
    QPushButton *m_undo = nullptr;
    QPushButton *m_newReview = nullptr;
    QLabel *m_count = nullptr;
    QPushButton *m_apply = nullptr;
};

} // namespace sleevebox
