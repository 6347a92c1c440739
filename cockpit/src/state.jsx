/* The host's state: a card per module, the services, the store's settings. */
import React from "react";
import {
    Button, Card, CardBody, CardHeader, CardTitle, DescriptionList, DescriptionListDescription,
    DescriptionListGroup, DescriptionListTerm, Gallery, Label, Title, Alert,
} from "@patternfly/react-core";
import { Table, Thead, Tbody, Tr, Th, Td } from "@patternfly/react-table";
import SyncAltIcon from "@patternfly/react-icons/dist/esm/icons/sync-alt-icon";

const _ = cockpit.gettext;

export function yesNo(value) {
    if (value === true)
        return _("yes");
    if (value === false)
        return _("no");
    return "—";
}

function pluginText(m) {
    if (m.plugin === "loaded")
        return _("loaded");
    if (m.plugin === "failed")
        return m.error ? cockpit.format(_("failed: $0"), m.error) : _("failed");
    return "—";
}

function installedText(m) {
    if (m.installed === null)
        return m.error ? cockpit.format(_("unknown: $0"), m.error) : _("unknown");
    return yesNo(m.installed);
}

function Term({ name, field, children }) {
    return (
        <DescriptionListGroup>
            <DescriptionListTerm>{name}</DescriptionListTerm>
            <DescriptionListDescription data-field={field}>{children}</DescriptionListDescription>
        </DescriptionListGroup>
    );
}

function ModuleCard({ m }) {
    const color = m.configured === true ? "green" : (m.plugin === "failed" || m.installed === null ? "red" : "grey");
    const status = m.configured === true ? _("configured")
        : m.configured === false ? _("not configured") : _("not loadable");
    return (
        <Card id={"module-card-" + m.module} data-module={m.module} isCompact>
            <CardHeader>
                <CardTitle component="h3">{m.module} <Label color={color} isCompact>{status}</Label></CardTitle>
            </CardHeader>
            <CardBody>
                <DescriptionList isCompact isHorizontal>
                    <Term name={_("Package")} field="package">{m.package}</Term>
                    <Term name={_("Installed")} field="installed">{installedText(m)}</Term>
                    <Term name={_("Version")} field="version">{m.version ? m.version : "—"}</Term>
                    <Term name={_("Plug-in")} field="plugin">{pluginText(m)}</Term>
                    <Term name={_("Configured")} field="configured">{yesNo(m.configured)}</Term>
                </DescriptionList>
            </CardBody>
        </Card>
    );
}

function ServicesCard({ services }) {
    return (
        <Card id="services-card" isCompact>
            <CardHeader><CardTitle component="h3">{_("Services")}</CardTitle></CardHeader>
            <CardBody>
                {services
                    ? (
                        <Table id="services-table" variant="compact" aria-label={_("Services")}>
                            <Thead><Tr><Th>{_("Service")}</Th><Th>{_("Running")}</Th></Tr></Thead>
                            <Tbody>
                                {services.map(s => (
                                    <Tr key={s.name} data-service={s.name}>
                                        <Td dataLabel={_("Service")}>{s.name}</Td>
                                        <Td dataLabel={_("Running")}>{yesNo(s.running)}</Td>
                                    </Tr>
                                ))}
                            </Tbody>
                        </Table>
                    )
                    : <p id="services-unknown">{_("tarnctl does not report the services.")}</p>}
            </CardBody>
        </Card>
    );
}

function SettingsCard({ settings }) {
    return (
        <Card id="settings-card" isCompact>
            <CardHeader><CardTitle component="h3" id="settings-title">{_("Settings of the configuration store")}</CardTitle></CardHeader>
            <CardBody>
                {settings === null
                    ? null
                    : settings.length === 0
                        ? <p id="settings-empty">{_("The store holds no settings.")}</p>
                        : (
                            <Table id="settings-table" variant="compact" aria-labelledby="settings-title">
                                <Thead><Tr><Th>{_("Setting")}</Th><Th>{_("Value")}</Th></Tr></Thead>
                                <Tbody id="settings-body">
                                    {settings.map((s, i) => (
                                        <Tr key={i}>
                                            <Td dataLabel={_("Setting")}>{s.key}</Td>
                                            <Td dataLabel={_("Value")}>{s.value}</Td>
                                        </Tr>
                                    ))}
                                </Tbody>
                            </Table>
                        )}
            </CardBody>
        </Card>
    );
}

export function StateView({ state, error, loading, onRefresh }) {
    return (
        <section aria-labelledby="state-title" id="state-section">
            <Title headingLevel="h1" size="xl" id="state-title">
                {_("State")}{" "}
                <Button variant="plain" id="refresh-button" aria-label={_("Refresh the state")}
                        onClick={onRefresh} isDisabled={loading}>
                    <SyncAltIcon />
                </Button>
            </Title>
            {error && <Alert variant="danger" isInline id="state-error" title={error} />}
            {state && (
                <Gallery hasGutter minWidths={{ default: "18rem" }} id="module-cards"
                         data-ready={loading ? "no" : "yes"}>
                    {state.modules.map(m => <ModuleCard key={m.module} m={m} />)}
                    <ServicesCard services={state.services} />
                </Gallery>
            )}
            {state && <div className="pf-v5-u-mt-md"><SettingsCard settings={state.settings} /></div>}
        </section>
    );
}

/* tarnconf list: the settings from its JSON answer, or from its KEY=VALUE
 * lines when it has no JSON form. */
export function settingsFrom(result) {
    if (result.json)
        return result.json.settings;
    return result.output.split("\n").filter(line => line.indexOf("=") > 0).map(line => {
        const at = line.indexOf("=");
        return { key: line.slice(0, at), value: line.slice(at + 1) };
    });
}
