#pragma once
// The tree the topology walk keeps its parts in: ordered children, any number of top-level nodes, and
// pre-order and post-order walks. A small container of our own in place of the usual header-only tree.
#include <memory>
#include <vector>

template <class T>
class TopologyTree {
public:
    struct Node {
        T value;
        Node* parent = nullptr;
        std::vector<std::unique_ptr<Node>> children;
    };

    // A new top-level node after the existing ones.
    Node* AddTopLevel(T value) { return Adopt(roots_, nullptr, std::move(value)); }
    // A new last child of parent (a top-level node when parent is null).
    Node* AppendChild(Node* parent, T value)
    {
        return parent ? Adopt(parent->children, parent, std::move(value)) : AddTopLevel(std::move(value));
    }

    // Each node before its children, top-level nodes and children left to right.
    template <class F>
    void PreOrder(F&& visit) const
    {
        for (const auto& root : roots_) PreOrder(root.get(), visit);
    }
    // Each node after its children.
    template <class F>
    void PostOrder(F&& visit) const
    {
        for (const auto& root : roots_) PostOrder(root.get(), visit);
    }
    // The nodes without children, left to right.
    std::vector<const Node*> Leaves() const
    {
        std::vector<const Node*> leaves;
        PreOrder([&](const Node* n) {
            if (n->children.empty()) leaves.push_back(n);
        });
        return leaves;
    }
    bool Empty() const { return roots_.empty(); }

private:
    static Node* Adopt(std::vector<std::unique_ptr<Node>>& list, Node* parent, T value)
    {
        list.push_back(std::make_unique<Node>(Node{std::move(value), parent, {}}));
        return list.back().get();
    }
    template <class F>
    static void PreOrder(const Node* n, F& visit)
    {
        visit(n);
        for (const auto& child : n->children) PreOrder(child.get(), visit);
    }
    template <class F>
    static void PostOrder(const Node* n, F& visit)
    {
        for (const auto& child : n->children) PostOrder(child.get(), visit);
        visit(n);
    }

    std::vector<std::unique_ptr<Node>> roots_;
};
