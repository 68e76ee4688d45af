#pragma once

#include <QString>
#include <QUrl>
#include <optional>

namespace zv {

struct Environment;
class Workspace;

// The feedback mail: the user's mail application composes it, nothing is sent
// by ZelVarnis itself.
namespace FeedbackMail {

inline constexpr const char* kRecipientKey = "feedback-recipient";
inline constexpr const char* kDefaultRecipient = "feedback@mornvale.studio";
inline constexpr const char* kCopyRecipientKey = "feedback-copy-recipient";
inline constexpr const char* kDefaultCopyRecipient = "support@mornvale.studio";

// The mailto address with the recipients, the subject and a body that ends
// with the version, the system and the machine model (each with what the
// machine really runs and is beside the simulated value). Subject and body keep
// only unreserved characters bare, so none of their text can add or split a field.
QUrl address(const Environment& env, const std::optional<QString>& subjectSuffix,
             const std::optional<QString>& bodyPrefix);

} // namespace FeedbackMail

// Opens the feedback mail in the user's mail application.
void composeFeedbackMail(const Environment& env, Workspace& workspace,
                         const std::optional<QString>& subjectSuffix = std::nullopt,
                         const std::optional<QString>& bodyPrefix = std::nullopt);

} // namespace zv
