// An edge's stack: its panels as collapsible sections (left and right) or side by side (top and bottom).
import { useEffect, useState } from 'react';
import type { IDockviewPanelProps } from 'dockview-react';
import { t } from '../i18n/i18n';
import { IconPopOut } from '../blocks/icons';
import { useDock, usePlacement } from './context';
import { edges, type Edge } from './placement';
import { PanelBody, panelTitle } from './panels';

function SectionActions({ id, edge }: { id: string; edge: Edge }) {
  const ops = usePlacement();
  return (
    <span className="section-actions" onClick={(event) => event.stopPropagation()}>
      <select
        className="edge-choice"
        title={t('dock.moveToEdge')}
        aria-label={t('dock.moveToEdge')}
        value={edge}
        onChange={(event) => ops.moveTo(id, event.target.value as Edge)}
      >
        {edges.map((e) => (
          <option key={e} value={e}>
            {t(`dock.${e}`)}
          </option>
        ))}
      </select>
      <button className="dock-action" title={t('dock.popOut')} aria-label={t('dock.popOut')} onClick={() => ops.popOut(id)}>
        <IconPopOut size={14} />
      </button>
      <button className="dock-action" title={t('dock.closePanel')} aria-label={t('dock.closePanel')} onClick={() => ops.hide(id)}>
        ✕
      </button>
    </span>
  );
}

export function EdgeStack(props: IDockviewPanelProps) {
  const edge = props.api.id.slice('stack:'.length) as Edge;
  const ops = usePlacement();
  const dock = useDock();
  const ids = ops.idsFor(edge);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const sideways = edge === 'top' || edge === 'bottom';

  useEffect(() => {
    if (sideways) return;
    ops.setStackApi(edge, {
      expand: (id) =>
        setCollapsed((current) => {
          if (!current.has(id)) return current;
          const next = new Set(current);
          next.delete(id);
          return next;
        }),
    });
    return () => ops.setStackApi(edge, null);
  }, [edge, sideways, ops]);

  if (!ids.length) return <div className="stack-empty hint">{t('dock.stackEmpty')}</div>;
  if (sideways) {
    return (
      <div className="edge-stack sideways" data-edge={edge}>
        {ids.map((id) => (
          <section key={id} className="stack-section" data-panel-id={id}>
            <header className="section-head">
              <span className="section-title">{panelTitle(id, dock.loadedPlugins)}</span>
              <SectionActions id={id} edge={edge} />
            </header>
            <PanelBody id={id} edge={edge} />
          </section>
        ))}
      </div>
    );
  }
  const toggle = (id: string) =>
    setCollapsed((current) => {
      const next = new Set(current);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });
  return (
    <div className="edge-stack" data-edge={edge}>
      {ids.map((id) => {
        const open = !collapsed.has(id);
        return (
          <section key={id} className={open ? 'stack-section open' : 'stack-section'} data-panel-id={id}>
            <header className="section-head">
              <button className="section-toggle" aria-expanded={open} onClick={() => toggle(id)}>
                <span className="caret" aria-hidden="true">{open ? '▾' : '▸'}</span> {panelTitle(id, dock.loadedPlugins)}
              </button>
              <SectionActions id={id} edge={edge} />
            </header>
            <div className="section-body" hidden={!open}>
              <PanelBody id={id} edge={edge} />
            </div>
          </section>
        );
      })}
    </div>
  );
}
