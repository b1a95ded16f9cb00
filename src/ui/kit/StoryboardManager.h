// Interface files become code: each (storyboard, scene) pair has a factory that builds the
// scene's top object. The modules that own a scene register its factory at start.
#pragma once

#include "ui/kit/StoryboardName.h"

#include <QtCore/QObject>

#include <functional>

namespace quiven {

class WindowController;

class StoryboardManager {
public:
    // Builds the scene's top object; the caller of instantiateWindowController owns it.
    using Factory = std::function<QObject*()>;

    // A later registration of the same pair replaces the earlier one. Main thread only.
    static void registerScene(StoryboardName storyboard, SceneIdentifier scene, Factory factory);
    static void unregisterScene(StoryboardName storyboard, SceneIdentifier scene);

    // The scene's window controller (owned with its window by the caller); none when the pair has
    // no factory (logged) or the scene is not a window controller (the object is deleted).
    static WindowController* instantiateWindowController(StoryboardName storyboard, SceneIdentifier scene);

    // The scene's top object as a T (owned by the caller), for scenes that hold a plain view
    // controller; none when the pair has no factory (logged) or the object is no T (deleted).
    // Each call makes a new one.
    template <class T>
    static T* instantiateController(StoryboardName storyboard, SceneIdentifier scene)
    {
        QObject* object = instantiate(storyboard, scene);
        if (auto* controller = dynamic_cast<T*>(object))
            return controller;
        delete object;
        return nullptr;
    }

private:
    // A new top object of the scene, or none (logged) when the pair has no factory.
    static QObject* instantiate(StoryboardName storyboard, SceneIdentifier scene);
};

}  // namespace quiven
