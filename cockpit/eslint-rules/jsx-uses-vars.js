/* A name used as a JSX element (<Card>, <Foo.Bar>) counts as used, so that
 * no-unused-vars does not report the components a file imports. */
"use strict";

module.exports = {
    meta: { type: "problem", schema: [] },
    create(context) {
        return {
            JSXOpeningElement(node) {
                let name = node.name;
                while (name.type === "JSXMemberExpression")
                    name = name.object;
                if (name.type === "JSXIdentifier" && /^[A-Z]/.test(name.name))
                    context.markVariableAsUsed(name.name);
            },
        };
    },
};
