#pragma once

#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace ostrel {

// A strip to send a file from: 发送文件… asks for the file to send, and while a send runs, a
// progress bar, the bytes gone of the whole, the time left and 取消. It sends nothing itself: its
// owner is asked through sendClicked(), picks the file with choosePath() and tells the bar
// where the send is.
class FileSendBar : public QWidget
{
    Q_OBJECT
public:
    // Asks for the file to send; an empty path when the user declined.
    using PathChooser = std::function<QString(QWidget *parent)>;

    explicit FileSendBar(QWidget *parent = nullptr);

    // A file dialog until set.
    void setPathChooser(PathChooser chooser) { m_choosePath = std::move(chooser); }
    QString choosePath();

    // A send began: the progress shows, 取消 takes the place of 发送文件….
    void showSending();
    // total below 0 is not known (a pipe), msecsLeft below 0 not yet.
    void showProgress(qint64 sent, qint64 total, qint64 msecsLeft);
    // Back to 发送文件… alone.
    void showIdle();
    bool isSending() const { return m_sending; }

    QPushButton *sendButton() const { return m_send; }
    QPushButton *cancelButton() const { return m_cancel; }
    QProgressBar *progressBar() const { return m_progress; }
    QLabel *bytesLabel() const { return m_bytes; }
    QLabel *timeLabel() const { return m_time; }

signals:
    void sendClicked();
    void cancelClicked();

private:
    void showParts(bool sending);

    QPushButton *m_send = nullptr;
    QPushButton *m_cancel = nullptr;
    QProgressBar *m_progress = nullptr;
    QLabel *m_bytes = nullptr;
    QLabel *m_time = nullptr;
    PathChooser m_choosePath;
    bool m_sending = false;
};

} // namespace ostrel
