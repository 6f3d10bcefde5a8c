// The system language model does not exist on Linux: it reports itself unavailable and
// every generation fails before anything else is looked at.
#include "enhancement/apple_foundation_model_service.h"
#include "support/async.h"

#include <gtest/gtest.h>

using namespace quillsong;

TEST(AppleFoundationModel, UnavailableOnThisSystem) {
    EXPECT_FALSE(AppleFoundationModelService::isSystemModelSupported());
    EXPECT_EQ(AppleFoundationModelService::foundationModelAvailability(), FoundationModelAvailability::unavailable);
    EXPECT_EQ(statusText(FoundationModelAvailability::unavailable), "Requires macOS 26 or later.");
    EXPECT_EQ(statusText(FoundationModelAvailability::available), "Ready to use. Private & Free.");

    AppleFoundationModelService service;
    for (const QString& user : {QStringLiteral("hello"), QString()}) {  // the empty message too
        try {
            test::await(service.enhanceWithFoundationModel(QStringLiteral("system"), user));
            ADD_FAILURE() << "generated without a model";
        } catch (const AppleFoundationModelError& error) {
            EXPECT_EQ(error.errorCase(), AppleFoundationModelError::Case::notAvailable);
            EXPECT_EQ(error.localizedDescription(), "Apple Foundation Model is not available on this device.");
        }
    }
    EXPECT_EQ(AppleFoundationModelError::generationFailed(QStringLiteral("Context window size exceeded"))
                  .localizedDescription(),
              "Generation failed: Context window size exceeded");
}
