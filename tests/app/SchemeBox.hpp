#pragma once

#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QWidget>

#include <gtest/gtest.h>

// A box of the Control tab's schematic by name: the boxes live in the scene, not below the
// panel.
template <class T> T* scheme_box(const QWidget& panel, const char* name)
{
    if (auto* view = panel.findChild<QGraphicsView*>("graphicsView"))
        for (QGraphicsItem* item : view->scene()->items())
            if (auto* proxy = qgraphicsitem_cast<QGraphicsProxyWidget*>(item))
                if (T* box = proxy->widget()->findChild<T*>(name))
                    return box;
    ADD_FAILURE() << "no box " << name;
    return nullptr;
}
